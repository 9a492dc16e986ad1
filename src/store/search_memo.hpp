// What a process that serves one request after another (request/fastcgi.hpp)
// remembers of the search index between requests: the bytes of the last
// header whose checksum it verified or wrote itself. A header read from the
// file with exactly those bytes has exactly that checksum, so it is not
// summed again (the sum, byte by byte over the whole header, costs a read
// count's writer more than the rest of its work on the search index).
// Nothing is taken on trust: the header is read from the file on every
// request, as a fresh process reads it, and any byte that differs from the
// remembered ones has it checked as usual.
#pragma once
#include <vector>

struct search_process_state {
    std::vector<unsigned char> sealed_header;  // empty until a header is checked
};

// The process context's part of the search index (request/context.cpp).
search_process_state& search_process();
