#pragma once

// The mixed list of realistic URLs the URL benchmarks share: url_bench.cpp times it,
// url_instructions.cpp counts its instructions under callgrind.

#include <array>
#include <string_view>

namespace tavrolinde::bench {

// Long queries, IPv4 in all its number forms, IPv6, userinfo, file URLs, opaque schemes, dot
// segments, upper case, spaces, percent-escapes and tabs.
inline constexpr std::array<std::string_view, 54> mixed_urls = {
    "https://tavrolinde.com/board?view=week#card-12",
    "https://www.tavrolinde.com/",
    "https://tavrolinde.com/api/v2/cards/1842/comments?page=3&per_page=50&sort=-created",
    "http://example.com/search?q=url+parser+benchmark&hl=en&num=100&start=20&safe=off&tbs=qdr:w",
    "https://shop.example.co.uk/products/garden/tools?category=hand-tools&brand=greenline&"
    "price_min=10&price_max=250&sort=rating&page=4&utm_source=newsletter&utm_medium=email",
    "https://cdn.example.net/assets/js/app.7f3c9a1b.min.js",
    "https://fonts.example.com/css2?family=Inter:wght@400;600&display=swap",
    "http://192.168.0.1/admin/login",
    "http://0x7f.1/",
    "http://0300.0250.0.1:8080/status",
    "http://3232235521/",
    "http://127.1/health",
    "http://0x7F000001/metrics",
    "http://10.0.0.255:9000/api",
    "http://[::1]:3000/",
    "http://[2001:db8:85a3::8a2e:370:7334]/index.html",
    "https://[2001:DB8:0:0:0:0:0:1]/",
    "http://[::ffff:192.168.1.1]/x",
    "https://user:pa55w0rd@git.example.org:8443/team/repo.git",
    "ftp://anonymous:guest@ftp.example.org/pub/releases/tool-1.2.3.tar.gz",
    "https://alice@mail.example.com/inbox",
    "file:///home/alice/Documents/report%202024.pdf",
    "file:///C:/Users/Bob/Desktop/notes.txt",
    "file://server/share/folder/file.txt",
    "file:/etc/hosts",
    "mailto:someone@example.com?subject=Hello%20there&body=Hi",
    "data:text/plain;base64,SGVsbG8sIFdvcmxkIQ==",
    "javascript:void(0)",
    "urn:isbn:0451450523",
    "tel:+1-555-0100",
    "blob:https://tavrolinde.com/6c3f9a2e-8b1d-4e5f-9a7c-2d4b6e8f0a1c",
    "https://example.com/a/b/../c/./d/../../e",
    "https://example.com/./././x/../../y/%2e%2E/z",
    "http://example.com/foo/bar/..",
    "HTTPS://WWW.EXAMPLE.COM/Path/To/Resource?Query=Value#Fragment",
    "HTTP://Example.Org:80/INDEX.HTML",
    "https://example.com:443/secure",
    "https://example.com/path with spaces/file name.html?q=a b#frag ment",
    "  https://example.com/trimmed  ",
    "https://exa\tmple.com/tab\nbed",
    "https://example.com/%7Euser/caf%C3%A9?x=%20%2F",
    "https://example.com/path?query=\"quoted\"&other=<tag>",
    "https://example.com\\backslash\\path",
    "ws://chat.example.com:8080/socket",
    "wss://stream.example.com/live?token=abc123",
    "https://sub.domain.deep.nested.example.com/very/deep/path/structure/index.php",
    "https://example.com/?",
    "https://example.com/#",
    "https://example.com",
    "http://localhost:47380/board",
    "https://tavrolinde.com/board?view=month&date=2026-12-14&filter=assigned%3Ame&tags=a,b,c,d,e,"
    "f&columns=todo,doing,done&highlight=card-1,card-2,card-3#card-1842",
    "https://api.example.com/v1/users/12345/orders/67890/items?include=product,shipping&fields="
    "id,name,price,quantity",
    "https://example.com/end/",
    "sftp://deploy@build.example.internal:2222/srv/releases/",
};

}  // namespace tavrolinde::bench
