// Decoding of HTTP response bodies into UTF-8 text by the Encoding Standard's "decode":
// the charset parameter of the Content-Type chooses the encoding, a byte-order mark overrides
// it, and bytes that cannot be decoded become U+FFFD.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The value of the charset parameter when `content_type` is printable ASCII and parses as a
// media type (type "/" subtype, then ";"-separated parameters); none otherwise.
std::optional<std::string> charset_parameter(std::string_view content_type);

// The Encoding Standard's canonical encoding name for `label` (such as "windows-1252" for
// "latin1"), or none for an unknown label. Surrounding ASCII white space and letter case are
// ignored.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// Decodes `body` as the text of a response with this Content-Type header value (empty when the
// response had none). UTF-8 is used when there is no charset or its label is unknown.
std::string decode_body_text(std::string_view body, std::string_view content_type);

// Decodes `bytes` in the named encoding (a canonical name from `encoding_for_label`), after a
// leading byte-order mark has had its say.
std::string decode_with_bom_sniffing(std::string_view bytes, std::string_view encoding);

}  // namespace velmora
