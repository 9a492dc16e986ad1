// The request context and the process context: every piece of state of
// the program, in two structs.
//
// A request works with one request_context, made fresh at its start
// (reset_state) and let go at its end; nothing of it outlives the request.
// What may outlive a request in a persistent process (request/fastcgi.hpp)
// lives in the one process_context beside it. Nothing else is mutable at
// file scope (but the stop flag of the FastCGI loop's signal handler).
//
// The includes of src/ point one way (tools/check-layers.sh keeps them so):
// base/ <- settings/, decoder/, store/ <- pages/, admin/ <- request/ <- main.
// So each lower layer defines the type of its own part and declares the
// function that reaches it (base_process() and request_response() in
// base/, served() and settings_state() in settings/, store_state() and
// store_process() and search_process() in store/, form_state() in decoder/); this file gathers
// the parts, and context.cpp, at the top, defines those functions over the
// one instance of each context. A layer reaches only its own part and the parts below.
#pragma once
#include <string>
#include <vector>

#include "base/out.hpp"
#include "base/process_state.hpp"
#include "decoder/form_decoder.hpp"
#include "settings/served_board.hpp"
#include "settings/settings_state.hpp"
#include "store/kept_map.hpp"
#include "store/search_memo.hpp"
#include "store/store_state.hpp"

// The url-encoded request's parameters, in request order (request/reader.hpp).
struct param_table {
    std::vector<std::string> names;
    std::vector<std::string> values;
};

struct request_context {
    served_board served;               // the board's settings record and names
    settings_request_state settings;   // settings bytes read once, password tries
    store_request_state store;         // the list's walk, the index handed on, staged uploads
    form_request_state form;           // the decoded multipart form
    param_table params;                // the url-encoded parameters
    response_state response;           // the buffered response and what its end runs
};

// What a persistent process keeps from one request to the next. A cache
// kept here (a layer's type, reached as base_process() is) must be checked
// by every request against the files, exactly as a fresh process would
// read them.
struct process_context {
    base_process_state base;           // request streams, log sink, exit rule, test capture
    kept_maps store;                   // mappings of large files kept between requests
    search_process_state search;       // the search index header last checked
    unsigned long fastcgi_requests = 0;  // requests this FastCGI process has served
};

// The context of the request being served.
request_context& current_request();
// The context of the process.
process_context& current_process();

// Starts the request from a fresh context (one process may serve one
// request after another; in-process tests run several).
void reset_state();
// Lets go of what the request holds when it ends, however it ends: the
// list's descriptors, lock and mappings, the settings bytes, where wrong
// passwords are counted, the decoded form and the parameters. The served
// board stays for in-process callers that look at it afterwards.
void release_state();
