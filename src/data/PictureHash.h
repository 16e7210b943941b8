#pragma once

#include <QByteArray>
#include <QString>

/// The SHA-256 of a picture's stored bytes, as the backup set names its picture files. The table
/// Image_hash (radif_image: the Images row's id, sha256) keeps it for every picture written by this
/// program; the database's own triggers delete a row whenever its picture is written or removed by
/// anything, so a stored hash is always the hash of the bytes the Images row holds.
namespace PictureHash {

/// The SHA-256 of `bytes` as 64 lower-case hex digits.
QString sha256Of(const QByteArray& bytes);

} // namespace PictureHash
