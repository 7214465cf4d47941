/*
 * Builds the faults a test can put on an answer. Each factory starts from the default FakeFault
 * and changes only the fields of its own case; delay() and chunkedEncoding() leave kind at None,
 * so the normal answer still goes out.
 */
#include "FakeFault.h"

#include <QtCore/QtGlobal>

FakeFault FakeFault::delay(int ms)
{
    FakeFault fault;
    fault.delayMs = ms;
    return fault;
}

FakeFault FakeFault::hang()
{
    FakeFault fault;
    fault.kind = Kind::Hang;
    return fault;
}

FakeFault FakeFault::drop()
{
    FakeFault fault;
    fault.kind = Kind::Drop;
    return fault;
}

FakeFault FakeFault::cutBody()
{
    FakeFault fault;
    fault.kind = Kind::CutBody;
    return fault;
}

FakeFault FakeFault::rawBytes(const QByteArray &bytes)
{
    FakeFault fault;
    fault.kind = Kind::RawBytes;
    fault.raw = bytes;
    return fault;
}

FakeFault FakeFault::stallBody(qint64 afterBytes)
{
    FakeFault fault;
    fault.kind = Kind::StallBody;
    fault.stallAfter = afterBytes;
    return fault;
}

FakeFault FakeFault::chunkedEncoding(int chunkSize)
{
    FakeFault fault;
    fault.chunked = true;
    // A size of 0 or less becomes 1, so chunks are never empty.
    fault.chunkSize = qMax(1, chunkSize);
    return fault;
}

FakeFault FakeFault::endlessBody(qint64 cap)
{
    FakeFault fault;
    fault.kind = Kind::EndlessBody;
    // An endless body has no length to announce, so it must be chunked.
    fault.chunked = true;
    fault.bodyCap = cap;
    return fault;
}
