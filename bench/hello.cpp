// The smallest CGI program: the response header and a short page. The
// benchmark compares every board request with this one, built the same way.
#include <cstdio>

int main() {
    std::fputs("Content-type: text/html\n\n"
               "<HTML><HEAD>\n<TITLE> hello </TITLE>\n</HEAD>\n<body>hello</body>\n</HTML>\n",
               stdout);
    return 0;
}
