// The persistent mode: one process answering request after request by the
// FastCGI protocol (libfcgi's FCGX interface), on the listening socket that
// the server hands it as descriptor 0 (FCGI_LISTENSOCK_FILENO), as
// lighttpd's mod_fastcgi, spawn-fcgi and a systemd socket unit start it.
//
// Every request runs through run_request exactly as a CGI process runs it:
// its parameters become the environment, its FastCGI input, output and
// error streams become the request's streams (base/streams.hpp), and
// its end returns here instead of ending the process. Between requests
// nothing of the last one is kept (request/dispatch.cpp starts each from
// nothing).
//
// Lifetime: after BOARD_FCGI_MAX_REQUESTS requests (environment of the
// process; 10,000 when unset) the process executes itself again on the
// same socket. SIGTERM, SIGINT and SIGUSR1 let the request in progress
// finish, then the process exits.
#pragma once

// True when descriptor 0 is a listening socket (SO_ACCEPTCONN).
bool started_as_fastcgi();

// Serves requests until told to stop; returns the process's exit status.
int serve_fastcgi(int argc, char** argv);
