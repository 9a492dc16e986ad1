/* The reference of the persistent mode's benchmark: the most a FastCGI
 * responder on the same libfcgi can do. It answers every request with the
 * bytes of a file read once at its start (a page the board printed), so
 * that the board, writing the same page, is measured against the protocol
 * and the server alone.
 *
 *   fcgi_reference PAGE_FILE     (started with a listening socket on 0)
 */
#include <fcgiapp.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    FILE* f = fopen(argv[1], "rb");
    if (!f) return 1;
    static char page[1 << 20];
    size_t n = fread(page, 1, sizeof page, f);
    fclose(f);
    if (FCGX_Init() != 0) return 1;
    FCGX_Request req;
    FCGX_InitRequest(&req, 0, 0);
    while (FCGX_Accept_r(&req) >= 0) {
        FCGX_PutStr(page, (int)n, req.out);
        FCGX_Finish_r(&req);
    }
    return 0;
}
