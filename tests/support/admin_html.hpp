// Reading the settings pages the way a browser does, for the tests: tags and
// their attributes, selects, and the pairs a form would post.
#pragma once
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace admin_html {

struct tag {
    std::string text;                           // the whole tag, "<input ... >"
    std::map<std::string, std::string> attrs;   // names lower-cased; values decoded
    size_t pos = 0;                             // offset in the page
    bool has(const std::string& a) const { return attrs.count(a) != 0; }
    std::string get(const std::string& a) const {
        auto it = attrs.find(a);
        return it == attrs.end() ? std::string() : it->second;
    }
};

inline std::string lower(std::string s) {
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

inline std::string decode(const std::string& s) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&quot;", '"'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}};
    std::string r;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        for (const auto& [ent, ch] : kEntities) {
            std::string e(ent);
            if (s.compare(i, e.size(), e) == 0) {
                r += ch;
                i += e.size();
                done = true;
                break;
            }
        }
        if (!done) r += s[i++];
    }
    return r;
}

inline bool space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

inline tag parse_tag(const std::string& html, size_t start) {
    tag t;
    t.pos = start;
    size_t end = html.find('>', start);
    t.text = html.substr(start, end - start + 1);
    size_t i = start + 1;
    while (i < end && !space(html[i])) ++i;  // the element name
    while (i < end) {
        while (i < end && space(html[i])) ++i;
        size_t n = i;
        while (i < end && !space(html[i]) && html[i] != '=') ++i;
        std::string name = lower(html.substr(n, i - n));
        std::string value;
        if (i < end && html[i] == '=') {
            ++i;
            if (html[i] == '"' || html[i] == '\'') {
                char q = html[i++];
                size_t v = i;
                while (i < end && html[i] != q) ++i;
                value = decode(html.substr(v, i - v));
                ++i;
            } else {
                size_t v = i;
                while (i < end && !space(html[i])) ++i;
                value = decode(html.substr(v, i - v));
            }
        }
        if (!name.empty()) t.attrs[name] = value;
    }
    return t;
}

// Every tag of one element name (case-insensitive) in page order.
inline std::vector<tag> tags(const std::string& html, const std::string& element) {
    std::vector<tag> r;
    std::string low = lower(html);
    std::string open = "<" + lower(element);
    for (size_t p = low.find(open); p != std::string::npos; p = low.find(open, p + 1)) {
        char after = p + open.size() < low.size() ? low[p + open.size()] : '>';
        if (space(after) || after == '>') r.push_back(parse_tag(html, p));
    }
    return r;
}

inline std::vector<tag> inputs_named(const std::string& html, const std::string& name) {
    std::vector<tag> r;
    for (auto& t : tags(html, "input"))
        if (t.get("name") == name) r.push_back(t);
    return r;
}

inline std::optional<tag> input_named(const std::string& html, const std::string& name) {
    auto v = inputs_named(html, name);
    if (v.size() != 1) return std::nullopt;
    return v[0];
}

// The source of a select, from its tag to its closing tag; empty when the
// page has none or more than one.
inline std::string select_block(const std::string& html, const std::string& name) {
    std::string open = "<select name=\"" + name + "\">";
    size_t p = html.find(open);
    if (p == std::string::npos || html.find(open, p + 1) != std::string::npos) return {};
    size_t e = html.find("</select>", p);
    return html.substr(p, e + 9 - p);
}

// The values of the select's options, and which of them are marked.
inline std::vector<std::pair<std::string, bool>> select_options(const std::string& html, const std::string& name) {
    std::vector<std::pair<std::string, bool>> r;
    for (auto& t : tags(select_block(html, name), "option")) r.emplace_back(t.get("value"), t.has("selected"));
    return r;
}

// The pairs the page's form posts when submitted unchanged, in page order:
// text, hidden and password inputs, checked radios, and each select's
// marked option (the first one when none is marked).
inline std::vector<std::pair<std::string, std::string>> form_pairs(const std::string& html) {
    struct item {
        size_t pos;
        std::string name, value;
    };
    std::vector<item> items;
    for (auto& t : tags(html, "input")) {
        std::string type = lower(t.get("type"));
        if (!t.has("name")) continue;
        if (type == "text" || type == "hidden" || type == "password" || (type == "radio" && t.has("checked")))
            items.push_back({t.pos, t.get("name"), t.get("value")});
    }
    for (auto& s : tags(html, "select")) {
        std::string block = select_block(html, s.get("name"));
        auto opts = tags(block, "option");
        if (opts.empty()) continue;
        std::string v = opts[0].get("value");
        for (auto& o : opts)
            if (o.has("selected")) v = o.get("value");
        items.push_back({s.pos, s.get("name"), v});
    }
    std::sort(items.begin(), items.end(), [](const item& a, const item& b) { return a.pos < b.pos; });
    std::vector<std::pair<std::string, std::string>> r;
    for (auto& i : items) r.emplace_back(i.name, i.value);
    return r;
}

}  // namespace admin_html
