// The song-info worker's JSON step, the program's own read_song_reply on a
// reply of 6 KiB, against the least that any step backed by a script engine
// must do with it: make one bare QJSEngine, evaluate the engine script, and
// JSON.parse the same document.
#include <cstdio>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QJSEngine>
#include <QJSValue>

#include <benchmark/benchmark.h>

#include "app/core/song_worker.h"
#include "bench/side_by_side.h"
#include "text/codepage.h"
#include "text/search.h"
#include "text/text.h"

namespace {

using melodrin::Text;

// A reply shaped like the service's, most of it the lyrics.
Text make_reply(const std::string& lyrics) {
  // The lyrics are spliced in as they are, so they must already be JSON-escaped. The whole is
  // converted to GBK and wrapped in a callback call that unwrap strips.
  const std::string json =
      R"({"status":1,"err_code":0,"data":{"hash":"3C3F2B5E1D7A4B6C9E0F1A2B3C4D5E6F",)"
      R"("timelength":245000,"filesize":3921846,"audio_name":"歌手 - 月光下的河流",)"
      R"("have_album":1,"album_name":"河流与山岗","album_id":"38710254",)"
      R"("img":"http:\/\/imge.kugou.com\/stdmusic\/20200909\/20200909181606287862.jpg",)"
      R"("have_mv":0,"video_id":0,"author_name":"歌手","song_name":"月光下的河流",)"
      R"("lyrics":")" + lyrics + R"(","author_id":"771230","privilege":8,"privilege2":"1000",)"
      R"("play_url":"https:\/\/webfs.yun.kugou.com\/202011291530\/5d0f3c9e2b7a4e61a3f8\/G243\/M03\/0B\/0C\/cw4DAF9YyvaAP_9VADvZ3gS0yE8817.mp3",)"
      R"("authors":[{"author_id":"771230","is_publish":"1","sizable_avatar":"http:\/\/singerimg.kugou.com\/uploadpic\/softhead\/{size}\/20200820\/20200820183204392.jpg",)"
      R"("author_name":"歌手","avatar":"http:\/\/singerimg.kugou.com\/uploadpic\/softhead\/400\/20200820\/20200820183204392.jpg"}],)"
      R"("is_free_part":0,"bitrate":128,"recommend_album_id":"38710254","audio_id":"87162093",)"
      R"("has_privilege":true,"play_backup_url":"https:\/\/webfs.cloud.kugou.com\/202011291530\/cw4DAF9YyvaAP_9VADvZ3gS0yE8817.mp3"}})";
  return melodrin::utf8_to_gbk("jQuery19107362830216213564_1606634997001(" + json + ");");
}

// Declared ahead, because the sizing loop below calls it before its definition.
Text unwrap(const Text& reply);

// The reply grown until its document is 6 KiB.
Text make_reply() {
  std::string lyrics;
  // Adds one stamped line at a time and returns the last reply whose cut-out document, counted in
  // GBK bytes, is at most 6144 bytes.
  for (int line = 0;; ++line) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d.%02d]", line / 20, line * 3 % 60, line % 100);
    std::string next = lyrics + stamp +
                       (line % 2 ? "风吹过山岗 月光洒满窗\\r\\n" : "I walk along the river side\\r\\n");
    if (unwrap(make_reply(next)).size() > 6144) return make_reply(lyrics);
    lyrics = std::move(next);
  }
}

// As the worker cuts the document out of the reply.
Text unwrap(const Text& reply) {
  // The first piece is the callback name; pieces[1] is the document without its opening brace,
  // which is put back at 0 before the trailing ");" is removed. Without "({" the result is empty.
  const melodrin::TextArray pieces = melodrin::split(reply, "({");
  if (pieces.size() < 2) return {};
  return melodrin::replace_pairs(melodrin::insert_widened(pieces[1], "{", 0), {{");", ""}});
}

// Built once on first use, so the sizing loop runs outside the timed work.
const Text& reply() {
  static const Text text = make_reply();
  return text;
}

const Text& document() {
  static const Text text = unwrap(reply());
  return text;
}

QString engine_script() {
  QFile file(QStringLiteral(":/melodrin/json/engine_script.js"));
  // Empty when the resource cannot be opened; main then refuses to run.
  return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
}

const char kWorker[] = "worker JSON step";
const char kBare[] = "bare engine work";

void worker_step(benchmark::State& state) {
  // DoNotOptimize keeps the parse from being dropped as unused.
  for (auto _ : state) benchmark::DoNotOptimize(melodrin::read_song_reply(reply()));
}

void bare_engine_work(benchmark::State& state) {
  static const QString script = engine_script();
  for (auto _ : state) {
    // Made inside the loop, so every iteration pays for construction, script evaluation and
    // parsing together.
    QJSEngine engine;
    engine.evaluate(script);
    // Calls JSON.parse through the global object, on the document converted from GBK to a QString.
    QJSValue parsed = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("parse")).call(
        {QJSValue(melodrin::to_qstring(document()))});
    benchmark::DoNotOptimize(parsed);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Checks that the reply really parses into fields, album name and lyrics before any timing, so
  // both sides work on a valid document.
  const melodrin::SongReply check = melodrin::read_song_reply(reply());
  if (check.kind != melodrin::SongReply::Kind::fields || check.fields.album_name.isEmpty() ||
      check.lyrics.isEmpty() || engine_script().isEmpty()) {
    std::fprintf(stderr, "the benchmark's reply does not read\n");
    return 1;
  }
  std::printf("reply: %zu bytes, document: %zu bytes\n", reply().size(), document().size());

  melodrin::bench::SideBySide sides;
  // Nine alternating rounds, each side running for at least 0.2 s per round.
  sides.add_rounds({{kWorker, worker_step}, {kBare, bare_engine_work}}, 9,
                   [](auto* run) { run->Unit(benchmark::kMicrosecond)->MinTime(0.2); });
  sides.run(&argc, argv);

  // The bare engine work is the reference, so the printed ratio is the worker step's time as a
  // multiple of it.
  sides.print_table("one 6 KiB reply", "ms", {kWorker, kBare}, kBare);
  std::printf("worker JSON step: %.3f ms, %.2f x the bare engine work\n", sides.median(kWorker),
              sides.ratio(kWorker, kBare));
  return 0;
}
