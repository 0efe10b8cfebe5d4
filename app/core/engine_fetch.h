// The seams' real side: the request engines behind the song and download
// fetches.
#pragma once

#include "app/core/download.h"
#include "app/core/song_tags.h"
#include "app/core/song_worker.h"

namespace melodrin {

// winhttp_request with the request's address as a GET, plus its cookies and
// header lines when it has any.
SongFetch winhttp_song_fetch();

// winhttp_request for a cover: GET with the Referer, at most kCoverCap
// bytes, and done within a bounded time however slowly the server answers.
CoverFetch winhttp_cover_fetch();

// wininet_request with its body sink and progress callback.
DownloadFetch wininet_download_fetch();

}  // namespace melodrin
