// The reply reader: any reply gives one of its three kinds, and only the
// fields kind carries fields; a JSONP reply built around known values
// gives those values back.
#include <QCoreApplication>

#include "app/core/song_worker.h"
#include "fuzz/fuzz_input.h"

using namespace melodrin;

namespace {

// Letters and digits only: nothing that JSON, the JSONP cut or the width
// folding would change.
Text plain(const Text& raw) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  Text out;
  for (char c : raw) out += kAlphabet[static_cast<unsigned char>(c) % (sizeof kAlphabet - 1)];
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The JSON object's script engine wants an application object.
  static QCoreApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in(data, size);
  const Text& reply = in.text(0);

  const SongReply read = read_song_reply(reply);
  if (read.kind != SongReply::Kind::fields) {
    FUZZ_CHECK(read.fields.album_name.isEmpty() && read.fields.author_name.isEmpty() &&
               read.fields.audio_name.isEmpty() && read.fields.play_url.isEmpty() && !read.preview &&
               read.lyrics.isEmpty());
  }
  // Without a "{" there is no document at all.
  if (reply.find('{') == Text::npos) FUZZ_CHECK(read.kind == SongReply::Kind::unusable);

  const Text album = plain(in.text(1));
  const Text author = plain(in.text(2));
  const Text audio = plain(in.text(3));
  const Text address = plain(in.text(4));
  const Text document = "{\"status\":1,\"data\":{\"album_name\":\"" + album + "\",\"author_name\":\"" + author +
                        "\",\"audio_name\":\"" + audio + "\",\"play_url\":\"" + address + "\"}}";
  const Text built = in.flag(0) ? document : "jQuery" + plain(in.text(5)) + "(" + document + ");";
  const SongReply known = read_song_reply(built);
  FUZZ_CHECK(known.kind == SongReply::Kind::fields);
  FUZZ_CHECK(known.fields.album_name == QString::fromStdString(album) &&
             known.fields.author_name == QString::fromStdString(author) &&
             known.fields.audio_name == QString::fromStdString(audio) &&
             known.fields.play_url == QString::fromStdString(address));
  return 0;
}
