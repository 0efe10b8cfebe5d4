/*
 * Points AppServices at this object's own doubles and pool, so services stays valid only while
 * this AppDoubles lives; messages is built before engine, which takes it.
 */
#include "app/tools/app_doubles.h"

#include <utility>

namespace melodrin::doubles {

AppDoubles::AppDoubles(Endpoints endpoints, QString process_path)
    : engine(std::make_unique<BrowserEngine>(messages, std::move(process_path))) {
  services.endpoints = std::move(endpoints);
  services.messages = &messages;
  services.shell = &shell;
  services.save_dialog = &save_dialog;
  services.engine = engine.get();
  services.workers = &workers;
  services.texts = &texts;
  services.notifier = &notifier;
}

}  // namespace melodrin::doubles
