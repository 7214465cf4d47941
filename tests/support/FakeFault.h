#pragma once

#include <QtCore/QByteArray>

// What goes wrong with an answer. Set per route, per next request, or inside a response.
struct FakeFault {
    enum class Kind {
        None,
        Hang,      // never answer; the connection stays open (answerPending() may still answer it)
        Drop,      // close the connection at once, without an answer
        CutBody,   // send the head and half the body, then close
        RawBytes,  // write `raw` to the connection as it stands instead of the answer, then close
        StallBody, // stop reading a Content-Length body after `stallAfter` bytes and never answer
                   // (the kernel still buffers some data, so stall tests need bodies of many MB)
        EndlessBody, // send the answer's body again and again, chunked, as fast as the client takes
                     // it, until it closes the connection or `bodyCap` bytes went out
    };
    Kind kind = Kind::None;
    int delayMs = 0;        // wait this long before the answer (or the fault) goes out
    bool chunked = false;   // send the body with chunked transfer encoding
    int chunkSize = 1024;   // bytes per chunk when chunked
    QByteArray raw;         // for RawBytes
    qint64 stallAfter = 0;  // for StallBody
    qint64 bodyCap = 0;     // for EndlessBody

    static FakeFault delay(int ms);
    static FakeFault hang();
    static FakeFault drop();
    static FakeFault cutBody();
    static FakeFault rawBytes(const QByteArray &bytes);
    static FakeFault stallBody(qint64 afterBytes = 0);
    static FakeFault chunkedEncoding(int chunkSize = 1024);
    static FakeFault endlessBody(qint64 cap);
    FakeFault &after(int ms) { delayMs = ms; return *this; }

    bool isNone() const { return kind == Kind::None && delayMs == 0 && !chunked; }
};
