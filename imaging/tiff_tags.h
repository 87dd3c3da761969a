// Tag numbers of the TIFF, Exif, GPS and Interoperability IFDs and of the
// maker's maker note.
#pragma once

#include <cstdint>

// IFD0 / IFD1
constexpr uint16_t XpTiffTag_NewSubfileType = 0x00FE;
constexpr uint16_t XpTiffTag_ImageWidth = 0x0100;
constexpr uint16_t XpTiffTag_ImageLength = 0x0101;
// One SHORT per sample: three samples take 6 bytes, so the values move out of the entry's field
// into the value area.
constexpr uint16_t XpTiffTag_BitsPerSample = 0x0102;
constexpr uint16_t XpTiffTag_Compression = 0x0103;
constexpr uint16_t XpTiffTag_PhotometricInterpretation = 0x0106;
constexpr uint16_t XpTiffTag_ImageDescription = 0x010E;
constexpr uint16_t XpTiffTag_Make = 0x010F;
constexpr uint16_t XpTiffTag_Model = 0x0110;
// Store copies these offsets as plain numbers and does not adjust them to the new layout, so they
// must be set to suit the file being written.
constexpr uint16_t XpTiffTag_StripOffsets = 0x0111;
constexpr uint16_t XpTiffTag_Orientation = 0x0112;
constexpr uint16_t XpTiffTag_SamplesPerPixel = 0x0115;
constexpr uint16_t XpTiffTag_RowsPerStrip = 0x0116;
constexpr uint16_t XpTiffTag_StripByteCounts = 0x0117;
constexpr uint16_t XpTiffTag_XResolution = 0x011A;
constexpr uint16_t XpTiffTag_YResolution = 0x011B;
constexpr uint16_t XpTiffTag_PlanarConfiguration = 0x011C;
constexpr uint16_t XpTiffTag_ResolutionUnit = 0x0128;
constexpr uint16_t XpTiffTag_Software = 0x0131;
// The text has 19 characters and a zero byte, 20 in all.
constexpr uint16_t XpTiffTag_DateTime = 0x0132;
constexpr uint16_t XpTiffTag_WhitePoint = 0x013E;
constexpr uint16_t XpTiffTag_PrimaryChromaticities = 0x013F;
constexpr uint16_t XpTiffTag_SubIFDs = 0x014A;
// Like the strip offsets, this is copied by Store unchanged; whoever moves the thumbnail must
// update it.
constexpr uint16_t XpTiffTag_JPEGInterchangeFormat = 0x0201;
constexpr uint16_t XpTiffTag_JPEGInterchangeFormatLength = 0x0202;
constexpr uint16_t XpTiffTag_YCbCrCoefficients = 0x0211;
constexpr uint16_t XpTiffTag_YCbCrPositioning = 0x0213;
// The loaded offset is not reused: Store replaces it with the place where it puts the sub-IFD.
constexpr uint16_t XpTiffTag_ExifIFD = 0x8769;
constexpr uint16_t XpTiffTag_IccProfile = 0x8773;
constexpr uint16_t XpTiffTag_GPSIFD = 0x8825;
constexpr uint16_t XpTiffTag_DNGPrivateData = 0xC634;

// Exif IFD
constexpr uint16_t XpTiffTag_ExposureTime = 0x829A;
// A rational, so f/2.8 can be stored as 28/10.
constexpr uint16_t XpTiffTag_FNumber = 0x829D;
constexpr uint16_t XpTiffTag_ISOSpeedRatings = 0x8827;
constexpr uint16_t XpTiffTag_ExifVersion = 0x9000;
constexpr uint16_t XpTiffTag_DateTimeOriginal = 0x9003;
constexpr uint16_t XpTiffTag_DateTimeDigitized = 0x9004;
constexpr uint16_t XpTiffTag_ComponentsConfiguration = 0x9101;
// A base-2 logarithmic value, not seconds: 7 stands for 1/128 s.
constexpr uint16_t XpTiffTag_ShutterSpeedValue = 0x9201;
// Also logarithmic: the f-number is 2 to the power of half the value, so 4 means f/4.
constexpr uint16_t XpTiffTag_ApertureValue = 0x9202;
constexpr uint16_t XpTiffTag_Flash = 0x9209;
constexpr uint16_t XpTiffTag_FocalLength = 0x920A;
// Can be held as plain UNDEFINED bytes or as a pointer entry with a parsed IFD, so check the
// entry's type before casting.
constexpr uint16_t XpTiffTag_MakerNote = 0x927C;
constexpr uint16_t XpTiffTag_FlashpixVersion = 0xA000;
constexpr uint16_t XpTiffTag_ColorSpace = 0xA001;
constexpr uint16_t XpTiffTag_PixelXDimension = 0xA002;
constexpr uint16_t XpTiffTag_PixelYDimension = 0xA003;
constexpr uint16_t XpTiffTag_InteropIFD = 0xA005;
constexpr uint16_t XpTiffTag_FileSource = 0xA300;
constexpr uint16_t XpTiffTag_SceneType = 0xA301;
constexpr uint16_t XpTiffTag_Gamma = 0xA500;

// Interoperability IFD
constexpr uint16_t XpTiffTag_InteroperabilityIndex = 0x0001;
// Tags 1 and 2 are also used in the GPS IFD with other meanings. Look them up in the
// Interoperability IFD itself, since a recursive search may meet the GPS entry first.
constexpr uint16_t XpTiffTag_InteroperabilityVersion = 0x0002;

// The maker's maker note
constexpr uint16_t XpTiffTag_MakerPreview = 0x2001;    // offset and length of the preview
constexpr uint16_t XpTiffTag_MakerRecord = 0x3000;     // date at byte 6, size at 26 and 28
constexpr uint16_t XpTiffTag_MakerFileFormat = 0xB000; // two bytes
constexpr uint16_t XpTiffTag_Maker1000 = 0x1000;       // nonzero marks a JPEG variant
// When this is a pointer entry in our maker note, its IFDs are stored inside the note's block and
// counted in the note's length.
constexpr uint16_t XpTiffTag_MakerSubIFD = 0xB028;
constexpr uint16_t XpTiffTag_MakerB02B = 0xB02B;

// ColorSpace values
constexpr uint16_t XpColorSpace_sRGB = 1;
constexpr uint16_t XpColorSpace_Uncalibrated = 0xFFFF;

// The 12-byte headers of the maker's maker notes: 9 characters, 3 zero bytes.
inline constexpr char XpMakerNoteHeader_Camera[] = "TOLM DSC ";
// Both texts must stay 9 characters long, because WriteIFD copies exactly 9 bytes of either one
// and sets the 3 zero bytes itself.
inline constexpr char XpMakerNoteHeader_Camcorder[] = "TOLM CAM ";
// The note's IFD begins this far into its block; sizing, locating and writing all add it.
constexpr int XpMakerNoteHeader_Size = 12;
