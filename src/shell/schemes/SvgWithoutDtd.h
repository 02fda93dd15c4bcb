// An SVG as the web engine may draw it: without a document type declaration.
// The engine's XML parser expands the entities such a declaration makes, and
// a few nested ones ("billion laughs") hold the page for good. An SVG needs
// none of it, so the declaration goes; an entity it named then fails the
// parse, and the image shows broken.
#pragma once

#include <QByteArray>

#include <optional>

// The bytes of an SVG without its document type declaration, in the encoding
// they came in; nothing when that cannot be made sure of: an encoding other
// than UTF-8 or UTF-16 with a byte order mark (the engine would decode it
// otherwise than this reads it), NUL bytes, an unfinished declaration, or a
// declaration or entity left after the first is gone.
std::optional<QByteArray> svgWithoutDtd(const QByteArray &svg);
