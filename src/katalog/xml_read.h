// A small pull reader for the XML of a workbook's parts, fed in blocks as a part inflates:
// elements, attributes and text, well-formed and nested at most a few levels deep. No
// document type, so no entity of a file's own and no external reference: only the five
// predefined entities and character references are taken, and a document that declares any
// is refused.
#ifndef PROIZVODI_KATALOG_XML_READ_H
#define PROIZVODI_KATALOG_XML_READ_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct xml_attribute {
    std::string_view name; // as written, with its prefix
    std::string value;     // its entities replaced
};

enum class xml_event {
    start,  // an element's start: name and attributes
    end,    // its end (also right after the start of an empty element)
    text,   // text or a CDATA section, entities replaced and line ends made LF; no name
    more,   // nothing more until more bytes are fed
    done,   // the document is complete
    failed, // not well-formed, or not read here: message says why
};

struct xml_reader {
    std::string buffer;
    std::size_t at;
    bool last; // no more bytes will come
    bool root_seen;
    bool pending_end;
    // the names of the open elements, one after another, and where each ends
    std::string open_names;
    std::vector<std::size_t> open_ends;
    // the event's
    std::string_view name;
    std::vector<xml_attribute> attributes;
    std::size_t attribute_count;
    std::string text;
    std::string message;
};

// Most an element's tag or a text between tags may take, and how deep elements may nest.
constexpr std::size_t max_xml_token = 16u << 20;
constexpr std::size_t max_xml_depth = 64;

void start_xml(xml_reader* reader);

// More of the document; what the last event pointed into stays valid until the next event.
void feed_xml(xml_reader* reader, const char* bytes, std::size_t size);

// After the last block.
void end_xml(xml_reader* reader);

xml_event next_xml(xml_reader* reader);

// The name after its prefix.
std::string_view local_name(std::string_view name);

// The value of the event's attribute named `name` exactly, or null.
const std::string* xml_value(const xml_reader& reader, std::string_view name);

// The same, by local name.
const std::string* xml_local_value(const xml_reader& reader, std::string_view local);

#endif
