#include "records/BlockPool.h"

#include <QtTest/QTest>

#include <algorithm>
#include <cstring>

class TestBlockPool : public QObject {
    Q_OBJECT
private slots:
    void blocksStayApartAndKeepTheirBytesThroughReuse();
};

namespace {

struct Taken {
    unsigned char *block;
    unsigned char fill;
};

Taken takeFilled(BlockPool &pool, std::size_t size, unsigned char fill)
{
    auto *block = static_cast<unsigned char *>(pool.take(size));
    std::memset(block, fill, size);
    return {block, fill};
}

} // namespace

// Blocks handed out together never overlap and keep what was written into
// them while others are given back and handed out again (slabs fill, open up
// again, empty and go); a size the pool does not serve passes through.
void TestBlockPool::blocksStayApartAndKeepTheirBytesThroughReuse()
{
    constexpr std::size_t kSize = 200;
    BlockPool pool;
    QList<Taken> live;
    const int count = 3 * int(BlockPool::kBlocksPerSlab) + 5;
    for (int i = 0; i < count; ++i)
        live.append(takeFilled(pool, kSize, static_cast<unsigned char>(i)));
    // Every other block back, then as many again, then the first slab's worth.
    for (int i = count - 1; i >= 0; i -= 2)
        pool.give(live.takeAt(i).block, kSize);
    for (int i = 0; i < count / 2; ++i)
        live.append(takeFilled(pool, kSize, static_cast<unsigned char>(200 + i % 50)));
    for (int i = 0; i < int(BlockPool::kBlocksPerSlab); ++i)
        pool.give(live.takeFirst().block, kSize);
    for (int i = 0; i < 3; ++i)
        live.append(takeFilled(pool, kSize, static_cast<unsigned char>(i)));
    const Taken other = takeFilled(pool, 3 * kSize, 0xEE);

    std::sort(live.begin(), live.end(), [](const Taken &a, const Taken &b) { return a.block < b.block; });
    for (qsizetype i = 0; i < live.size(); ++i) {
        const Taken &taken = live.at(i);
        QCOMPARE(reinterpret_cast<quintptr>(taken.block) % __STDCPP_DEFAULT_NEW_ALIGNMENT__, 0u);
        if (i > 0)
            QVERIFY(live.at(i - 1).block + kSize <= taken.block);
        QVERIFY(
            std::all_of(taken.block, taken.block + kSize, [&](unsigned char c) { return c == taken.fill; }));
    }
    QVERIFY(std::all_of(other.block, other.block + 3 * kSize, [](unsigned char c) { return c == 0xEE; }));
    pool.give(other.block, 3 * kSize);
    for (const Taken &taken : std::as_const(live))
        pool.give(taken.block, kSize);
    // Emptied, the pool still serves.
    pool.give(takeFilled(pool, kSize, 1).block, kSize);
}

QTEST_GUILESS_MAIN(TestBlockPool)
#include "tst_block_pool.moc"
