// The list of the request that a test runs in-process: the store's steps
// and the list page take it as the dispatch gives it to them.
#pragma once
#include "store/store_state.hpp"

inline message_list& request_list() { return store_state().list; }
