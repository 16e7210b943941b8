#pragma once
// Small pictures of the picture records, for the contact sheet and its print: where their bytes
// come from, and how they are decoded.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

class DataModule;

namespace Thumbnails {

/// The bytes a small picture of the record `recordId` is made from, read on the data module's
/// connection (the caller's thread): the record's stored preview when it has one, else its whole
/// picture blob; empty when the record has no picture.
QByteArray sourceOf(DataModule& database, qint64 recordId);

/// The same for several records at once, in the order of `recordIds`.
QList<QByteArray> sourcesOf(DataModule& database, const QList<qint64>& recordIds);

/// Decodes what sourceOf() gave (a JPEG preview or a picture blob), upright and fitted into `box`
/// (never enlarged); a null picture when the bytes cannot be decoded. Safe on any thread: it
/// touches nothing but its arguments. A JPEG is decoded at a reduced scale where it can be.
QImage decode(const QByteArray& bytes, QSize box);

} // namespace Thumbnails
