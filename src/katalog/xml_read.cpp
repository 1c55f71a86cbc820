// The XML pull reader.
#include "xml_read.h"

#include "cp1250.h"

#include <cstdint>
#include <cstring>

// Turns XML that arrives in blocks into events, one for each next_xml call. Bytes collect in the
// reader's buffer, where `at` marks the first one not yet consumed; a token cut off by a block's
// end leaves `at` alone and is parsed again from its first byte after the next feed. The names of
// open elements are kept apart from the buffer, to pair end tags with start tags and to tell text
// inside the root from text outside it. Callers use start_xml first, feed_xml when next_xml
// answers more, and end_xml after the last block.
void start_xml(xml_reader* reader) {
    reader->buffer.clear();
    reader->at = 0;
    reader->last = false;
    reader->root_seen = false;
    reader->pending_end = false;
    reader->open_names.clear();
    reader->open_ends.clear();
    reader->name = {};
    reader->attribute_count = 0;
    reader->text.clear();
    reader->message.clear();
}

void feed_xml(xml_reader* reader, const char* bytes, std::size_t size) {
    // Consumed bytes are dropped here, not at each event, so the buffer carries over only the
    // unfinished token. While an end is pending the erase is put off, because `name` is a view of
    // those bytes and the coming end event reports it again.
    if (reader->at > 0 && !reader->pending_end) {
        reader->buffer.erase(0, reader->at);
        reader->at = 0;
    }
    reader->buffer.append(bytes, size);
}

// Changes what running short means: need_more then fails instead of waiting, and text that runs to
// the end of the buffer counts as complete.
void end_xml(xml_reader* reader) {
    reader->last = true;
}

// Cuts at the first colon, so "x:row" gives "row" and a name without a colon comes back whole. The
// result views the same storage as `name`.
std::string_view local_name(std::string_view name) {
    // names are short and asked for at every event: a plain loop beats a library call
    for (std::size_t i = 0; i < name.size(); ++i)
        if (name[i] == ':')
            return name.substr(i + 1);
    return name;
}

const std::string* xml_value(const xml_reader& reader, std::string_view name) {
    // Bounded by attribute_count, not by the vector's size: entries past the count are left over
    // from earlier tags.
    for (std::size_t i = 0; i < reader.attribute_count; ++i)
        if (reader.attributes[i].name == name)
            return &reader.attributes[i].value;
    return nullptr;
}

// With id="1" r:id="2" this finds "1", the first in the order written; where the prefix matters,
// use xml_value.
const std::string* xml_local_value(const xml_reader& reader, std::string_view local) {
    for (std::size_t i = 0; i < reader.attribute_count; ++i)
        if (local_name(reader.attributes[i].name) == local)
            return &reader.attributes[i].value;
    return nullptr;
}

namespace {

// With "ab" open and "cde" inside it, open_names is "abcde" and open_ends is {2, 5}, so the
// innermost name is the 3 characters from 2. At least one element must be open.
std::string_view innermost(const xml_reader& reader) {
    std::size_t end = reader.open_ends.back();
    std::size_t start =
        reader.open_ends.size() > 1 ? reader.open_ends[reader.open_ends.size() - 2] : 0;
    return std::string_view(reader.open_names).substr(start, end - start);
}

void close_innermost(xml_reader* reader) {
    reader->open_ends.pop_back();
    // The new last end is also the length of the names that remain: from "abcde" with {2, 5} to
    // "ab" with {2}.
    reader->open_names.resize(reader->open_ends.empty() ? 0 : reader->open_ends.back());
}

xml_event failed(xml_reader* reader, const char* why) {
    reader->message = why;
    return xml_event::failed;
}

// Exactly XML's four white-space characters; isspace would also take vertical tab and form feed.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A character XML 1.0 allows.
bool xml_char(std::uint32_t c) {
    // Leaves out NUL, most control characters, the surrogates D800 to DFFF, and FFFE and FFFF.
    // Since 0 is refused, reference_number can return 0 for failure.
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

void append_utf8(std::string* out, std::uint32_t c) {
    // Four bytes hold the longest UTF-8 form of any number up to 10FFFF, the highest xml_char lets
    // through.
    char utf8[4];
    out->append(utf8, put_utf8(utf8, c));
}

// A character reference's number, or 0 when it is none XML allows.
std::uint32_t reference_number(std::string_view digits) {
    int base = 10;
    if (!digits.empty() && digits[0] == 'x') {
        base = 16;
        digits.remove_prefix(1);
    }
    // Eight digits cannot overflow 32 bits in either base: at most FFFFFFFF, or 99999999 in
    // decimal.
    if (digits.empty() || digits.size() > 8)
        return 0;
    std::uint32_t value = 0;
    for (char c : digits) {
        int digit = c >= '0' && c <= '9'                 ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        if (digit < 0)
            return 0;
        // For "x41" the value goes 4, then 4 * 16 + 1 = 65, the letter A.
        value = value * base + static_cast<std::uint32_t>(digit);
    }
    return xml_char(value) ? value : 0;
}

// `raw` with its references replaced and its line ends made LF; in an attribute, each
// white-space character a space as well. False at a reference not taken.
bool unescape(std::string_view raw, bool attribute, std::string* out, std::string* message) {
    std::size_t plain = 0;
    while (plain < raw.size() && raw[plain] != '&' && raw[plain] != '\r' && raw[plain] != '<' &&
           !(attribute && (raw[plain] == '\t' || raw[plain] == '\n')))
        ++plain;
    // most values have nothing to replace: taken whole, into storage already there
    out->assign(raw.data(), plain);
    if (plain == raw.size())
        return true;
    raw.remove_prefix(plain);
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') {
            // CR LF counts as one line end, so "a\r\nb" becomes "a b" in an attribute and keeps a
            // single LF in text.
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
            c = '\n';
        }
        if (c == '&') {
            // Callers pass a whole value or a whole run of text, so a missing semicolon is an
            // error here and not a reference cut by a block's end.
            std::size_t stop = raw.find(';', i);
            if (stop == std::string_view::npos) {
                *message = "znak & bez zavrsetka reference";
                return false;
            }
            std::string_view name = raw.substr(i + 1, stop - i - 1);
            if (name == "lt")
                *out += '<';
            else if (name == "gt")
                *out += '>';
            else if (name == "amp")
                *out += '&';
            else if (name == "quot")
                *out += '"';
            else if (name == "apos")
                *out += '\'';
            else if (std::uint32_t number =
                         !name.empty() && name[0] == '#' ? reference_number(name.substr(1)) : 0)
                append_utf8(out, number);
            else {
                *message = "referenca na entitet koji se ovdje ne prihvaca: &" +
                           std::string(name.substr(0, 40)) + ";";
                return false;
            }
            // Skips to the semicolon. What a reference stands for is not looked at again:
            // "&amp;lt;" gives "&lt;", and "&#10;" in an attribute stays a line feed instead of
            // becoming a space.
            i = stop;
            continue;
        }
        if (c == '<') {
            *message = "znak < unutar vrijednosti";
            return false;
        }
        *out += attribute && space(c) ? ' ' : c;
    }
    return true;
}

// A tag's name from `at`; its length, 0 when there is none.
std::size_t name_length(std::string_view tag, std::size_t at) {
    std::size_t stop = at;
    while (stop < tag.size() && !space(tag[stop]) && tag[stop] != '/' && tag[stop] != '>' &&
           tag[stop] != '=' && tag[stop] != '"' && tag[stop] != '\'' && tag[stop] != '<')
        ++stop;
    return stop - at;
}

// The attributes of the start tag `tag` (between its name and its '>' or "/>").
bool read_attributes(xml_reader* reader, std::string_view tag) {
    // Only the count is reset; the old entries stay, so that their strings' storage serves the
    // next tag.
    reader->attribute_count = 0;
    std::size_t at = 0;
    for (;;) {
        while (at < tag.size() && space(tag[at]))
            ++at;
        if (at == tag.size())
            return true;
        std::size_t length = name_length(tag, at);
        std::string_view name = tag.substr(at, length);
        at += length;
        while (at < tag.size() && space(tag[at]))
            ++at;
        if (length == 0 || at == tag.size() || tag[at] != '=') {
            reader->message = "neispravan atribut u XML-u";
            return false;
        }
        ++at;
        while (at < tag.size() && space(tag[at]))
            ++at;
        if (at == tag.size() || (tag[at] != '"' && tag[at] != '\'')) {
            reader->message = "vrijednost atributa nije pod navodnicima";
            return false;
        }
        // Looks for the same kind of quote that opened the value, so the other kind may stand
        // inside it.
        std::size_t stop = tag.find(tag[at], at + 1);
        if (stop == std::string_view::npos) {
            reader->message = "vrijednost atributa nije zatvorena";
            return false;
        }
        if (reader->attribute_count == reader->attributes.size())
            reader->attributes.emplace_back();
        xml_attribute& attribute = reader->attributes[reader->attribute_count];
        attribute.name = name;
        if (!unescape(tag.substr(at + 1, stop - at - 1), true, &attribute.value, &reader->message))
            return false;
        // The new attribute is not counted yet, so it is compared only with those before it. Names
        // are compared as written: a:x and b:x may stand together.
        for (std::size_t i = 0; i < reader->attribute_count; ++i)
            if (reader->attributes[i].name == name) {
                reader->message = "atribut se ponavlja";
                return false;
            }
        ++reader->attribute_count;
        at = stop + 1;
        // White space must part two attributes: a="1"b="2" is refused.
        if (at < tag.size() && !space(tag[at])) {
            reader->message = "neispravan atribut u XML-u";
            return false;
        }
    }
}

// The end of a tag that starts at `from`: its '>' outside quotes, or npos.
std::size_t tag_end(const std::string& buffer, std::size_t from) {
    // A '>' within quotes does not end the tag: in <a b="x>y"> the result is 10, not 7. A quote
    // still open when the buffer runs out gives npos, like a missing '>'.
    char quote = 0;
    for (std::size_t i = from; i < buffer.size(); ++i) {
        char c = buffer[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Called when a token is incomplete, with `at` still at its start. The length limit is tested only
// here, so it bounds what the buffer carries from one feed to the next.
xml_event need_more(xml_reader* reader) {
    if (reader->last)
        return failed(reader, "XML je skracen");
    if (reader->buffer.size() - reader->at > max_xml_token)
        return failed(reader, "predugacak element ili tekst u XML-u");
    return xml_event::more;
}

xml_event tag(xml_reader* reader, std::size_t at);

// Markup at `at`: a processing instruction or comment skipped, CDATA, or a tag.
xml_event markup(xml_reader* reader, std::size_t at) {
    const std::string& b = reader->buffer;
    std::string_view rest(b.data() + at, b.size() - at);
    if (rest.size() >= 2 && rest[1] != '?' && rest[1] != '!')
        return tag(reader, at);
    struct skipped {
        const char* open;
        const char* close;
    };
    for (skipped s : {skipped{"<?", "?>"}, skipped{"<!--", "-->"}}) {
        std::size_t open = std::strlen(s.open);
        // A block may end within the opening itself: "<!-" could still become a comment, so
        // nothing is decided until more bytes come.
        if (rest.size() < open && std::string_view(s.open).substr(0, rest.size()) == rest)
            return need_more(reader);
        if (rest.compare(0, open, s.open) == 0) {
            // Searching after the opening keeps its own characters from serving as the close:
            // "<!-->" is a comment still open.
            std::size_t stop = rest.find(s.close, open);
            if (stop == std::string_view::npos)
                return need_more(reader);
            reader->at = at + stop + std::strlen(s.close);
            return xml_event::more; // nothing to report: the caller goes on
        }
    }
    const char cdata[] = "<![CDATA[";
    if (rest.size() < sizeof cdata - 1 && std::string_view(cdata).substr(0, rest.size()) == rest)
        return need_more(reader);
    if (rest.compare(0, sizeof cdata - 1, cdata) == 0) {
        // CDATA is its own text event, apart from the text around it: a<![CDATA[b]]>c comes as
        // three events, which the caller must join to get "abc".
        std::size_t stop = rest.find("]]>");
        if (stop == std::string_view::npos)
            return need_more(reader);
        if (reader->open_ends.empty())
            return failed(reader, "tekst izvan korijenskog elementa XML-a");
        reader->text.clear();
        std::string_view body = rest.substr(sizeof cdata - 1, stop - (sizeof cdata - 1));
        // Only line ends are changed here; '&' and '<' are plain characters in CDATA, so unescape
        // is not used.
        for (std::size_t i = 0; i < body.size(); ++i) {
            if (body[i] == '\r') {
                if (i + 1 < body.size() && body[i + 1] == '\n')
                    ++i;
                reader->text += '\n';
            } else {
                reader->text += body[i];
            }
        }
        reader->at = at + stop + 3;
        reader->name = {};
        return xml_event::text;
    }
    if (rest.size() < 2)
        return need_more(reader);
    if (rest[1] == '!')
        return failed(reader, "XML s deklaracijom tipa dokumenta ili entiteta se ne prihvaca");
    return tag(reader, at);
}

// An element's start or end tag at `at`.
xml_event tag(xml_reader* reader, std::size_t at) {
    const std::string& b = reader->buffer;
    std::size_t stop = tag_end(b, at);
    if (stop == std::string::npos)
        return need_more(reader);
    std::string_view tag(b.data() + at + 1, stop - at - 1);
    if (tag[0] == '/') {
        std::size_t length = name_length(tag, 1);
        std::string_view name = tag.substr(1, length);
        for (std::size_t i = 1 + length; i < tag.size(); ++i)
            if (!space(tag[i]))
                return failed(reader, "neispravan zavrsni element u XML-u");
        // Names must match with their prefixes. The stack is tested for being empty first, as
        // innermost needs an open element.
        if (reader->open_ends.empty() || innermost(*reader) != name)
            return failed(reader, "elementi XML-a nisu ispravno zatvoreni");
        // Views the buffer, not open_names, so the name outlives close_innermost.
        reader->name = name;
        reader->attribute_count = 0;
        close_innermost(reader);
        reader->at = stop + 1;
        return xml_event::end;
    }
    bool empty = tag.back() == '/';
    if (empty)
        tag.remove_suffix(1);
    std::size_t length = name_length(tag, 0);
    if (length == 0)
        return failed(reader, "element bez imena u XML-u");
    if (reader->open_ends.empty() && reader->root_seen)
        return failed(reader, "vise korijenskih elemenata u XML-u");
    // Tested before the element is added: with 64 open, one more is refused, even an empty one.
    if (reader->open_ends.size() == max_xml_depth)
        return failed(reader, "elementi XML-a su preduboko ugnijezdeni");
    if (length < tag.size() && !space(tag[length]))
        return failed(reader, "neispravan element u XML-u");
    // read_attributes has already set the message.
    if (!read_attributes(reader, tag.substr(length)))
        return xml_event::failed;
    reader->name = tag.substr(0, length);
    reader->root_seen = true;
    // Copied, because the tag's bytes leave the buffer while the element is still open.
    reader->open_names.append(reader->name.data(), reader->name.size());
    reader->open_ends.push_back(reader->open_names.size());
    // An empty element is opened like any other; the next call to next_xml closes it, so each
    // start has its end.
    reader->pending_end = empty;
    reader->at = stop + 1;
    return xml_event::start;
}

} // namespace

xml_event next_xml(xml_reader* reader) {
    if (reader->pending_end) {
        // the name still points into the buffer, which no feed moves meanwhile
        reader->pending_end = false;
        // Without this, looking up an attribute at the end event would find those of the start
        // tag.
        reader->attribute_count = 0;
        close_innermost(reader);
        return xml_event::end;
    }
    for (;;) {
        const std::string& b = reader->buffer;
        if (reader->at == b.size()) {
            if (!reader->last)
                return xml_event::more;
            // All bytes are used up, yet an element is still open or no root ever came.
            if (!reader->open_ends.empty() || !reader->root_seen)
                return failed(reader, "XML je skracen");
            return xml_event::done;
        }
        if (b[reader->at] != '<') {
            std::size_t stop = b.find('<', reader->at);
            // Text is held back until the next '<' arrives, so a reference or a CR LF split
            // between two blocks reaches unescape whole.
            if (stop == std::string::npos) {
                if (!reader->last)
                    return need_more(reader);
                stop = b.size();
            }
            std::string_view raw(b.data() + reader->at, stop - reader->at);
            // Outside the root only white space may stand, and it is passed over without an event.
            if (reader->open_ends.empty()) {
                for (char c : raw)
                    if (!space(c))
                        return failed(reader, "tekst izvan korijenskog elementa XML-a");
                reader->at = stop;
                continue;
            }
            if (!unescape(raw, false, &reader->text, &reader->message))
                return xml_event::failed;
            reader->at = stop;
            reader->name = {}; // the last tag's may be gone with the bytes fed since
            return xml_event::text;
        }
        std::size_t before = reader->at;
        xml_event event = markup(reader, before);
        // markup answers more in two cases: with `at` moved it skipped a comment or processing
        // instruction and the loop goes on; with `at` unmoved it lacks bytes, and the caller must
        // feed.
        if (event != xml_event::more || reader->at == before)
            return event;
    }
}
