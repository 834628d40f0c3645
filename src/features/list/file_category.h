#pragma once

#include <QString>

namespace kvt {

// The sidebar's file categories, in the order it lists them.
enum class FileCategory { Games, Documents, Movies, Music, Others };

// The category a file belongs to by its name: first the extension's own table, then the type the
// name suggests (text and PDF files are documents, video files movies, audio files music).
// Anything else, or a name without an extension, is one of the others.
FileCategory fileCategory(const QString& fileName);

} // namespace kvt
