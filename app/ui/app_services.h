// What the windows are given: hosts, platform adapters, the request engines
// behind seams, and the shared state. The owner keeps all of it alive longer
// than the windows.
#pragma once

#include "app/core/download.h"
#include "app/core/endpoints.h"
#include "app/core/engine_fetch.h"
#include "app/core/song_worker.h"

namespace melodrin {

class BrowserEngine;
class MessageBoxes;
class Notifier;
class SaveDialog;
class Settings;
class Shell;
class WorkerPool;
struct AppTexts;

struct AppServices {
  Endpoints endpoints;
  MessageBoxes* messages = nullptr;
  Shell* shell = nullptr;
  SaveDialog* save_dialog = nullptr;
  BrowserEngine* engine = nullptr;
  WorkerPool* workers = nullptr;
  AppTexts* texts = nullptr;
  Notifier* notifier = nullptr;  // null: the download list tells nobody when it ends
  SongFetch song_fetch;
  DownloadFetch download_fetch;
  // The user's choices; null: the defaults, and no settings dialog.
  Settings* settings = nullptr;
  CoverFetch cover_fetch = winhttp_cover_fetch();
};

}  // namespace melodrin
