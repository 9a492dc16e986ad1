// The life of one request: start-up, the url-encoded walk or the posting
// branch, then the dispatch. Returns the process exit status.
#pragma once
int run_request(int argc, char** argv);
