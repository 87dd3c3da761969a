// Other makers' maker notes, kept as opaque bytes: how their offsets count,
// so that a note moved to a new place in a rebuilt Exif block stays true.
#pragma once

#include <cstdint>
#include <vector>

#include "imaging/tiff_tag_manager.h"

enum class XpMakerNoteKind {
    SelfContained, // its own TIFF header, offsets from its own start, or none
    TiffRelative,  // an IFD whose offsets count from the outer TIFF header
    Unknown,       // nothing that reads as an IFD either way
};

struct XpMakerNoteLayout {
    XpMakerNoteKind kind = XpMakerNoteKind::Unknown;
    uint32_t ifdStart = 0; // where its IFD begins inside the note
    bool bigEndian = false;
};

// Reads the note's bytes as they lay at `offset` from the TIFF header.
XpMakerNoteLayout ClassifyMakerNote(const uint8_t* note, uint64_t size, uint64_t offset,
                                    bool tiffBigEndian);

// Adds `delta` to every offset a TIFF-relative note holds (its entries'
// values and a trailing copy of its own offset, as some makers keep).
void MoveMakerNoteOffsets(uint8_t* note, uint64_t size, const XpMakerNoteLayout& layout,
                          int64_t offset, int64_t delta);

// Previews (JPEG values) inside an IFD note, as [start, end) ranges of the
// note's bytes.
std::vector<std::pair<uint64_t, uint64_t>> MakerNotePreviews(const uint8_t* note, uint64_t size,
                                                             const XpMakerNoteLayout& layout,
                                                             uint64_t offset);

// Takes the previews (JPEG values) out of the store's maker note, ours or
// another maker's read as an IFD; the bytes saved.
uint64_t RemoveMakerNotePreviews(XpTiffTagManager& store);

// Places the other maker's note of the store's Exif IFD for Store: a
// TIFF-relative note gets its offsets moved to where it will be written, a
// self-contained one goes as it is, an unknown one is padded to the place it
// was loaded from, or removed when that place is already taken. False when
// the note was removed.
bool PlaceForeignMakerNote(XpTiffTagManager& store);
