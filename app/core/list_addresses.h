// Song and list page addresses taken out of any pasted text: share texts
// from the phone app, lines of addresses, addresses inside sentences.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "app/core/endpoints.h"

namespace melodrin {

struct ListAddress {
  enum class Kind {
    song,       // a song page, a share page or a share link
    list_page,  // a playlist, album, singer or ranking page: its song links are the songs
  };
  Kind kind = Kind::song;
  QString address;  // as pasted; "https://" put in front when it had no scheme
  QString key;      // the same song or page pasted in another shape gives the same key
};

struct PastedAddresses {
  std::vector<ListAddress> addresses;  // in the order of the text, duplicates included
  QStringList unusable_lines;          // lines with text but no address of the service, trimmed
  QString rest;  // the text from the first address beyond max_addresses on, not read; "" when all was read
};

// What an address is to the list; nullopt-like kind-less when it is none
// (another site, another page of the service). Addresses of other hosts
// are never taken.
bool classify_address(const QString& address, const Endpoints& hosts, ListAddress& out);

// Every address of the service in text, in order. An address ends where
// the text around it starts: a space, a character beyond ASCII (Chinese
// punctuation and words), a quote or bracket; trailing punctuation is not
// part of it. At most max_addresses are taken; the text from the next
// address on is left unread in rest.
PastedAddresses take_addresses(const QString& text, const Endpoints& hosts, std::size_t max_addresses);

// The distinct song page links among a page's links, in page order.
std::vector<ListAddress> song_links(const QStringList& links, const Endpoints& hosts);

}  // namespace melodrin
