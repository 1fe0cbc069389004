// The simulated card as the program sees it: port set-up, single bits, relay
// readback and its timing, stuck inputs, and the refusal of bad arguments.
#include "HalvexSim.h"
#include "TestRegistry.h"

#include <QByteArray>
#include <QObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace {

// A driver call for a table row; value is where a read may write.
using CardCall = std::function<std::uint32_t(std::uint8_t* value)>;

// Neither 0 nor 1, so a read that reports success without storing a level cannot pass for a real
// one, and a refused read can be shown to have left its target alone.
constexpr std::uint8_t kUntouched = 0xAB;

// One byte for each port, port 0 first. fromHex skips spaces, so "11 22 33 44 55 66" and
// "112233445566" give the same block. The length matters because the driver gets a bare pointer to
// six bytes with no size.
QByteArray block(const char* hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Q_ASSERT(bytes.size() == 6);
    return bytes;
}

// The pointer is good only while the array lives and is not changed, so callers keep the array in
// a variable or parameter across the driver call.
const std::uint8_t* bytesOf(const QByteArray& bytes)
{
    return reinterpret_cast<const std::uint8_t*>(bytes.constData());
}

// Bit n of the card is bit n % 8 of port n / 8, lowest bit first, and each port prints as two
// upper-case hex digits. With bits 0 and 9 set the result is "01 02 00 00 00 00".
QString hexPorts(const int (&levels)[48])
{
    QStringList ports;
    for (int port = 0; port < 6; ++port) {
        int byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte |= (levels[8 * port + bit] & 1) << bit;
        ports << QStringLiteral("%1").arg(byte, 2, 16, QLatin1Char('0')).toUpper();
    }
    return ports.join(QLatin1Char(' '));
}

// The six port bytes with only the given bits set.
QString portsWithBits(std::initializer_list<int> bits)
{
    // The bits must be in 0-47, as they index the array directly. For example {0, 9, 24, 33} gives
    // "01 02 00 01 02 00".
    int levels[48] = {};
    for (const int bit : bits)
        levels[bit] = 1;
    return hexPorts(levels);
}

// Everything the card shows, as one line that QCOMPARE can print.
QString cardState()
{
    // Built from the simulator's own calls and not the driver's, so it can also be taken while the
    // card is absent and compared with the state before.
    QString outputs;
    QString floating;
    for (std::uint32_t port = 0; port < 6; ++port) {
        outputs += QString::number(HalvexSim_PortIsOutput(port));
        floating += QString::number(HalvexSim_PortIsFloating(port));
    }
    int levels[48] = {};
    for (std::uint32_t bit = 0; bit < 48; ++bit)
        levels[bit] = HalvexSim_BitLevel(bit);
    QStringList stuck;
    // Only bits 24-47 can be stuck; SetStuck refuses the others. A level of -1 means the bit is
    // not stuck and leaves it out of the list.
    for (std::uint32_t bit = 24; bit < 48; ++bit) {
        if (const int level = HalvexSim_StuckLevel(bit); level >= 0)
            stuck << QStringLiteral("%1=%2").arg(bit).arg(level);
    }
    // setUpPorts cuts the port bytes out from between "levels=" and " stuck", so those labels and
    // their order have to stay as they are.
    return QStringLiteral("out=%1 float=%2 levels=%3 stuck=%4")
        .arg(outputs, floating, hexPorts(levels), stuck.join(QLatin1Char(',')));
}

// All 48 bits through ReadInputBit, as six port bytes.
QString readAllBits()
{
    // A failed read returns a sentence in place of the port bytes. It cannot equal an expected
    // value, so the caller's QCOMPARE fails and prints which bit went wrong.
    int levels[48] = {};
    for (std::uint32_t bit = 0; bit < 48; ++bit) {
        std::uint8_t value = kUntouched;
        if (const std::uint32_t status = ReadInputBit(SoleDevice, bit, &value); status != HALVEX_STATUS_OK)
            return QStringLiteral("status %1 reading bit %2").arg(status).arg(bit);
        // Levels must come back as exactly 0 or 1. This also catches a read that returned OK and
        // left kUntouched in place.
        if (value > 1)
            return QStringLiteral("value %1 reading bit %2").arg(value).arg(bit);
        levels[bit] = value;
    }
    return hexPorts(levels);
}

// 0 or 1, or -1 when the read fails.
int readBit(std::uint32_t bit)
{
    std::uint8_t value = kUntouched;
    return ReadInputBit(SoleDevice, bit, &value) == HALVEX_STATUS_OK ? value : -1;
}

// The level is passed on as it is, not reduced to 0 or 1, so that tests can check how the driver
// treats values such as 0x80.
std::uint32_t writeBit(std::uint32_t bit, std::uint8_t level)
{
    return WriteOutputBit(SoleDevice, bit, level);
}

// The set-up the program makes at start: ports 0-2 outputs at 0.
std::uint32_t setUpLikeTheProgram()
{
    // Bits 0-2 of the mask stand for ports 0-2; ports 3-5, with their bits clear, become inputs.
    const std::uint8_t outputMask = 0x07;
    const std::uint8_t zeros[6] = {};
    return SetupPorts(SoleDevice, 0, &outputMask, zeros);
}

// A full set-up: direction and tristate are replaced for the whole card, while the data reaches
// the ports that the mask makes outputs.
std::uint32_t setUp(std::uint8_t tristate, std::uint8_t outputMask, const char* dataHex,
                    std::uint32_t device = SoleDevice)
{
    const QByteArray data = block(dataHex);
    return SetupPorts(device, tristate, &outputMask, bytesOf(data));
}

// Each value is paired with a mask. Where a mask bit is set the card takes the value's bit, and
// where it is clear the card keeps what it had.
std::uint32_t selective(std::uint8_t output, std::uint8_t outputMask, const QByteArray& data,
                        const QByteArray& dataMask, std::uint8_t tristate, std::uint8_t tristateMask,
                        std::uint32_t device = SoleDevice)
{
    return SetupPortsSelective(device, &output, &outputMask, bytesOf(data), bytesOf(dataMask), &tristate,
                               &tristateMask);
}

void advance(std::uint32_t ms)
{
    HalvexSim_AdvanceClockMs(ms);
}

// With the manual clock, time passes only when a test advances it, so settling can be checked to
// the exact millisecond however slow the machine is.
void startFromPowerOn()
{
    HalvexSim_Reset();
    HalvexSim_UseManualClock(1);
}

}  // namespace

// Lets a driver call be kept in a test table, whose values Qt Test stores as QVariant.
Q_DECLARE_METATYPE(CardCall)

// ---------------------------------------------------------------- ports

class HalvexPortsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every data row as well as every test, so no row sees what another
    // left on the card.
    void init() { startFromPowerOn(); }

    void resetRestoresPowerOnState()
    {
        // Everything that a reset must undo is moved off its power-on value first: directions,
        // floating, latches, a stuck input, the settle time and the card's presence.
        QCOMPARE(setUp(1, 0x3F, "11 22 33 44 55 66"), HALVEX_STATUS_OK);
        QCOMPARE(HalvexSim_SetStuck(40, 1), HALVEX_STATUS_OK);
        HalvexSim_SetSettleMs(70);
        HalvexSim_SetAbsent(1);

        HalvexSim_Reset();

        QCOMPARE(cardState(), QStringLiteral("out=000000 float=000000 levels=00 00 00 00 00 00 stuck="));
        QCOMPARE(HalvexSim_SettleMs(), 10u);
        QCOMPARE(HalvexSim_IsAbsent(), 0);
        // Still 0 although cardState has just asked about every port and bit, so the simulator's
        // own calls are not counted. This has to come before the driver calls below.
        QCOMPARE(HalvexSim_TotalCalls(), std::uint64_t{0});
        // A port that becomes an output after a reset drives 0, not its old latch.
        QCOMPARE(selective(0x3F, 0x3F, block("000000000000"), block("000000000000"), 0, 0), HALVEX_STATUS_OK);
        QCOMPARE(readAllBits(), QStringLiteral("00 00 00 00 00 00"));
    }

    void setUpPorts_data()
    {
        QTest::addColumn<std::uint32_t>("device");
        QTest::addColumn<std::uint8_t>("tristate");
        QTest::addColumn<std::uint8_t>("outputMask");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        // An input port does not show its latch, so the test turns all ports into outputs
        // afterwards to see what each latch holds.
        QTest::addColumn<QString>("latches");  // seen once every port is made an output

        // Ports 3-5 end with FF latches: the earlier set-up stored that, and a set-up that makes a
        // port an input leaves its latch alone.
        QTest::newRow("the program's call") << SoleDevice << std::uint8_t{0} << std::uint8_t{0x07}
                                            << block("000000000000")
                                            << "out=111000 float=000000 levels=00 00 00 00 00 00 stuck="
                                            << "00 00 00 FF FF FF";
        QTest::newRow("device 0 names the card")
            << 0u << std::uint8_t{0} << std::uint8_t{0x07} << block("112233445566")
            << "out=111000 float=000000 levels=11 22 33 00 00 00 stuck=" << "11 22 33 FF FF FF";
        // Port 1 is an input in this row and was one before, so its 5A is dropped and its latch is
        // still the 00 of power-on.
        QTest::newRow("input ports ignore their data")
            << SoleDevice << std::uint8_t{0} << std::uint8_t{0x05} << block("A55A3CC3FF81")
            << "out=101000 float=000000 levels=A5 00 3C 00 00 00 stuck=" << "A5 00 3C FF FF FF";
        QTest::newRow("mask bits 6 and 7 name no port")
            << SoleDevice << std::uint8_t{0} << std::uint8_t{0xFF} << block("010204081020")
            << "out=111111 float=000000 levels=01 02 04 08 10 20 stuck=" << "01 02 04 08 10 20";
        QTest::newRow("all inputs") << SoleDevice << std::uint8_t{0} << std::uint8_t{0x00}
                                    << block("000000000000")
                                    << "out=000000 float=000000 levels=00 00 00 00 00 00 stuck="
                                    << "00 00 00 FF FF FF";
        // A floating port still reports its latch, so the levels are the same as they would be if
        // it were driving.
        QTest::newRow("tristate floats every port, levels kept")
            << SoleDevice << std::uint8_t{1} << std::uint8_t{0x07} << block("123456000000")
            << "out=111000 float=111111 levels=12 34 56 00 00 00 stuck=" << "12 34 56 FF FF FF";
        // The value 0x80 has its lowest bit clear, so it would not float the ports if that bit
        // alone were tested.
        QTest::newRow("any nonzero tristate floats")
            << SoleDevice << std::uint8_t{0x80} << std::uint8_t{0x01} << block("810000000000")
            << "out=100000 float=111111 levels=81 00 00 00 00 00 stuck=" << "81 00 00 FF FF FF";
    }

    // Each row replaces a set-up that made the upper ports outputs, all high,
    // everything floating.
    void setUpPorts()
    {
        QFETCH(std::uint32_t, device);
        QFETCH(std::uint8_t, tristate);
        QFETCH(std::uint8_t, outputMask);
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QFETCH(QString, latches);
        QCOMPARE(setUp(1, 0x38, "FFFFFFFFFFFF"), HALVEX_STATUS_OK);

        QCOMPARE(SetupPorts(device, tristate, &outputMask, bytesOf(data)), HALVEX_STATUS_OK);

        // The clock has not moved since the set-up, so no relay has settled and ports 3-5 read 00
        // whatever the outputs drive.
        QCOMPARE(cardState(), expected);
        // The bytes between the two labels must also be what the driver reads. From "levels=11 22
        // 33 00 00 00 stuck=" this takes "11 22 33 00 00 00".
        QCOMPARE(readAllBits(), expected.section(QStringLiteral("levels="), 1).section(QStringLiteral(" stuck"), 0, 0));
        // An empty data mask changes directions without touching a latch, so what is read next is
        // what the set-up under test left there.
        const QByteArray none = block("000000000000");
        QCOMPARE(selective(0x3F, 0x3F, none, none, 0, 0), HALVEX_STATUS_OK);
        QCOMPARE(readAllBits(), latches);
    }

    void selectiveSetUp_data()
    {
        QTest::addColumn<std::uint8_t>("output");
        QTest::addColumn<std::uint8_t>("outputMask");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("dataMask");
        QTest::addColumn<std::uint8_t>("tristate");
        QTest::addColumn<std::uint8_t>("tristateMask");
        QTest::addColumn<QString>("expected");

        const QByteArray none = block("000000000000");
        const QByteArray all = block("FFFFFFFFFFFF");
        // Before each row: out=111000 float=000000 levels=0F F0 3C 00 00 00.
        QTest::newRow("the program's call sets one bit")
            << std::uint8_t{0x07} << std::uint8_t{0x07} << block("200000000000") << block("200000000000")
            << std::uint8_t{0} << std::uint8_t{0xFF} << "out=111000 float=000000 levels=2F F0 3C 00 00 00 stuck=";
        // Port 1 holds F0; the mask selects bit 4, the data has it clear, and E0 remains.
        QTest::newRow("the program's call clears one bit")
            << std::uint8_t{0x07} << std::uint8_t{0x07} << none << block("001000000000") << std::uint8_t{0}
            << std::uint8_t{0xFF} << "out=111000 float=000000 levels=0F E0 3C 00 00 00 stuck=";
        // All data bits are set but the mask selects only bit 7 of port 2, so 3C becomes BC and
        // the rest stays.
        QTest::newRow("unmasked data bits are ignored")
            << std::uint8_t{0} << std::uint8_t{0} << all << block("000080000000") << std::uint8_t{0}
            << std::uint8_t{0} << "out=111000 float=000000 levels=0F F0 BC 00 00 00 stuck=";
        // The low half of two ports is replaced: 0F takes 0 there and becomes 00, while F0 takes F
        // and becomes FF.
        QTest::newRow("data mask across ports")
            << std::uint8_t{0} << std::uint8_t{0} << block("00FF00000000") << block("0F0F00000000")
            << std::uint8_t{0} << std::uint8_t{0} << "out=111000 float=000000 levels=00 FF 3C 00 00 00 stuck=";
        QTest::newRow("one port's direction")
            << std::uint8_t{0x08} << std::uint8_t{0x08} << all << none << std::uint8_t{0} << std::uint8_t{0}
            << "out=111100 float=000000 levels=0F F0 3C 00 00 00 stuck=";
        // Only port 1 is selected, and it becomes an input. Its level then reads 00, as its latch
        // F0 is no longer shown.
        QTest::newRow("unmasked direction bits are ignored")
            << std::uint8_t{0x00} << std::uint8_t{0x02} << none << none << std::uint8_t{0} << std::uint8_t{0}
            << "out=101000 float=000000 levels=0F 00 3C 00 00 00 stuck=";
        // The direction has to take effect before the data is judged, because data for an input
        // port is refused.
        QTest::newRow("new output port and its data in one call")
            << std::uint8_t{0x08} << std::uint8_t{0x08} << block("0000005A0000") << block("000000FF0000")
            << std::uint8_t{0} << std::uint8_t{0} << "out=111100 float=000000 levels=0F F0 3C 5A 00 00 stuck=";
        QTest::newRow("float one port")
            << std::uint8_t{0} << std::uint8_t{0} << none << none << std::uint8_t{0x02} << std::uint8_t{0x02}
            << "out=111000 float=010000 levels=0F F0 3C 00 00 00 stuck=";
        // The tristate value asks for every port to float, but the mask selects port 2 alone.
        QTest::newRow("unmasked tristate bits are ignored")
            << std::uint8_t{0} << std::uint8_t{0} << none << none << std::uint8_t{0xFF} << std::uint8_t{0x04}
            << "out=111000 float=001000 levels=0F F0 3C 00 00 00 stuck=";
        QTest::newRow("nothing selected")
            << std::uint8_t{0xFF} << std::uint8_t{0} << all << none << std::uint8_t{0xFF} << std::uint8_t{0}
            << "out=111000 float=000000 levels=0F F0 3C 00 00 00 stuck=";
    }

    void selectiveSetUp()
    {
        QFETCH(std::uint8_t, output);
        QFETCH(std::uint8_t, outputMask);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, dataMask);
        QFETCH(std::uint8_t, tristate);
        QFETCH(std::uint8_t, tristateMask);
        QFETCH(QString, expected);
        QCOMPARE(setUp(0, 0x07, "0FF03C000000"), HALVEX_STATUS_OK);

        QCOMPARE(selective(output, outputMask, data, dataMask, tristate, tristateMask), HALVEX_STATUS_OK);

        QCOMPARE(cardState(), expected);
    }

    void singleBits_data()
    {
        QTest::addColumn<QString>("writes");  // bit=level in hex, in order
        QTest::addColumn<QString>("expected");

        QTest::newRow("lowest bit") << "0=01" << "01 00 00 00 00 00";
        // Five relays with four inputs each take drive bits 0-19. Bit 19 is bit 3 of port 2, hence
        // 08.
        QTest::newRow("last relay drive bit") << "19=01" << "00 00 08 00 00 00";
        QTest::newRow("last output bit") << "23=01" << "00 00 80 00 00 00";
        // Bits 12, 13 and 14 are bits 4-6 of port 1, together 70. The levels 80 and 02 have a
        // clear lowest bit and must still set theirs.
        QTest::newRow("any nonzero level sets") << "12=80 13=FF 14=02" << "00 70 00 00 00 00";
        // Bits 3, 4 and 5 make 38; clearing bit 4 leaves 28.
        QTest::newRow("zero clears only that bit") << "3=01 4=01 5=01 4=00" << "28 00 00 00 00 00";
    }

    void singleBits()
    {
        QFETCH(QString, writes);
        QFETCH(QString, expected);
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);

        for (const QString& write : writes.split(QLatin1Char(' '))) {
            const auto bit = write.section(QLatin1Char('='), 0, 0).toUInt();
            // The bit number is decimal and the level hexadecimal, so "12=80" writes 0x80 to bit
            // 12.
            const auto level = static_cast<std::uint8_t>(write.section(QLatin1Char('='), 1).toUInt(nullptr, 16));
            QCOMPARE(writeBit(bit, level), HALVEX_STATUS_OK);
        }

        // The report bits stay 0 since the clock has not moved and no relay can have settled.
        QCOMPARE(readAllBits(), expected);
        QVERIFY2(cardState().contains(QStringLiteral("levels=") + expected), qPrintable(cardState()));
    }

    void floatingPortReleasesItsRelays()
    {
        const QByteArray none = block("000000000000");
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
        QCOMPARE(writeBit(0, 1), HALVEX_STATUS_OK);  // relay 0 input 0, port 0
        QCOMPARE(writeBit(9, 1), HALVEX_STATUS_OK);  // relay 2 input 1, port 1
        advance(10);
        // Report bits lie 24 above their drive bits: 0 shows at 24 and 9 at 33.
        QCOMPARE(readAllBits(), portsWithBits({0, 9, 24, 33}));

        // Floating takes the drive away from the relays but not the port's direction or latch.
        // Relay 0 therefore lets go after the usual settle time, while bit 0 goes on reading 1.
        QCOMPARE(selective(0, 0, none, none, 0x01, 0x01), HALVEX_STATUS_OK);
        QCOMPARE(HalvexSim_PortIsFloating(0), 1);
        QCOMPARE(HalvexSim_PortIsOutput(0), 1);
        advance(9);
        QCOMPARE(readAllBits(), portsWithBits({0, 9, 24, 33}));
        advance(1);
        // Only report bit 24 has dropped; bit 33 hangs on port 1, which still drives.
        QCOMPARE(readAllBits(), portsWithBits({0, 9, 33}));

        // Written while floating: the latch takes it, the relay only once the port drives again.
        QCOMPARE(writeBit(1, 1), HALVEX_STATUS_OK);
        advance(10);
        QCOMPARE(readAllBits(), portsWithBits({0, 1, 9, 33}));
        QCOMPARE(selective(0, 0, none, none, 0x00, 0x01), HALVEX_STATUS_OK);
        advance(10);
        // Driving again passes on both latched bits, the one set before floating and the one
        // written during it, after one settle time.
        QCOMPARE(readAllBits(), portsWithBits({0, 1, 9, 24, 25, 33}));

        // The data repeats the latches, bits 0, 1 and 9, so the floating alone is what releases
        // the relays.
        QCOMPARE(setUp(1, 0x07, "030200000000"), HALVEX_STATUS_OK);
        advance(10);
        QCOMPARE(readAllBits(), portsWithBits({0, 1, 9}));
    }
};

VORNALIS_TEST(HalvexPortsTest);

// --------------------------------------------------------------- relays

class HalvexRelaysTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A reload reads every setting, so none may come from the caller's shell.
        for (const char* name : {"HALVEX_SIM_TRACE", "HALVEX_SIM_SETTLE_MS", "HALVEX_SIM_STUCK", "HALVEX_SIM_ABSENT"})
            qunsetenv(name);
        startFromPowerOn();
        // After a reset all ports are inputs, and writes to their bits would be refused, so the
        // outputs are set up before each test.
        QCOMPARE(setUpLikeTheProgram(), HALVEX_STATUS_OK);
    }

    // Runs after failed rows too, so a settle time that settleTimeSources put in the environment
    // does not reach later tests.
    void cleanup()
    {
        qunsetenv("HALVEX_SIM_SETTLE_MS");
        HalvexSim_Reset();
    }

    // Relay r, input i is driven by bit 4r + i and reported at bit 24 + 4r + i. Relay 2 input 1 is
    // driven by 9 and reported at 33; the last of the 20 rows pairs 19 with 43.
    void eachRelayInputFollowsItsDriveBit_data()
    {
        QTest::addColumn<std::uint32_t>("driveBit");
        QTest::addColumn<int>("reportBit");
        for (std::uint32_t relay = 0; relay < 5; ++relay) {
            for (std::uint32_t input = 0; input < 4; ++input) {
                QTest::addRow("relay %u input %u", relay, input)
                    << 4 * relay + input << static_cast<int>(24 + 4 * relay + input);
            }
        }
    }

    void eachRelayInputFollowsItsDriveBit()
    {
        QFETCH(std::uint32_t, driveBit);
        QFETCH(int, reportBit);
        const int drive = static_cast<int>(driveBit);

        QCOMPARE(writeBit(driveBit, 1), HALVEX_STATUS_OK);
        // All 48 bits are compared each time, so a drive bit that also moved another relay's input
        // would show. The report bit must still be unchanged at 9 ms and follow at 10, when
        // energising and when releasing.
        QCOMPARE(readAllBits(), portsWithBits({drive}));
        advance(9);
        QCOMPARE(readAllBits(), portsWithBits({drive}));
        advance(1);
        QCOMPARE(readAllBits(), portsWithBits({drive, reportBit}));

        QCOMPARE(writeBit(driveBit, 0), HALVEX_STATUS_OK);
        advance(9);
        QCOMPARE(readAllBits(), portsWithBits({reportBit}));
        advance(1);
        QCOMPARE(readAllBits(), portsWithBits({}));
    }

    void settleTimeline_data()
    {
        // Steps at absolute times on drive bit 6 / report bit 30: wL@T writes
        // level L, rL@T expects to read L, sN@T sets the settle time to N ms.
        QTest::addColumn<QString>("steps");
        QTest::newRow("rise shows after 10 ms") << "w1@0 r0@0 r0@9 r1@10 r1@500";
        QTest::newRow("fall shows after 10 ms") << "w1@0 r1@10 w0@20 r1@29 r0@30";
        // The relay is back at its settled level at 5 ms, so nothing is left to wait for.
        QTest::newRow("change undone before settling never shows") << "w1@0 w0@5 r0@9 r0@10 r0@15 r0@100";
        QTest::newRow("same level again does not restart the wait") << "w1@0 w1@5 r1@10";
        // The wait counts from the last change: 8 + 10 = 18 ms.
        QTest::newRow("new change restarts the wait") << "w1@0 w0@5 w1@8 r0@17 r1@18";
        QTest::newRow("settled level holds until the next change settles") << "w1@0 r1@10 w0@15 r1@24 r0@25";
        // A new settle time must not make a relay that has already settled wait again.
        QTest::newRow("longer settle time keeps a settled relay") << "w1@0 r1@10 s50@11 r1@12";
        // The wait still counts from the write at 0, so the change shows at 50 ms and not at 55.
        QTest::newRow("settle time change applies to a waiting relay") << "w1@0 s50@5 r0@49 r1@50";
        QTest::newRow("settle time 0 shows a waiting change at once") << "w1@0 r0@3 s0@3 r1@3";
    }

    void settleTimeline()
    {
        QFETCH(QString, steps);
        static const QRegularExpression stepPattern(QStringLiteral("^([wrs])(\\d+)@(\\d+)$"));
        std::uint32_t now = 0;
        for (const QString& step : steps.split(QLatin1Char(' '))) {
            const QRegularExpressionMatch match = stepPattern.match(step);
            QVERIFY2(match.hasMatch(), qPrintable(step));
            const std::uint32_t value = match.captured(2).toUInt();
            const std::uint32_t at = match.captured(3).toUInt();
            // Steps must be in time order: the difference below is unsigned, and a step back would
            // wrap round to a huge advance.
            QVERIFY2(at >= now, qPrintable(step));
            advance(at - now);
            now = at;
            if (match.captured(1) == QLatin1String("w"))
                QCOMPARE(writeBit(6, static_cast<std::uint8_t>(value)), HALVEX_STATUS_OK);
            else if (match.captured(1) == QLatin1String("s"))
                HalvexSim_SetSettleMs(value);
            else
                QVERIFY2(readBit(30) == static_cast<int>(value), qPrintable(QStringLiteral("at %1").arg(step)));
        }
    }

    // The settle time can come from the default, from a control call or from the environment. "0"
    // in the environment is a real value, not the same as leaving it unset.
    void settleTimeSources_data()
    {
        QTest::addColumn<int>("controlMs");         // -1: not set
        QTest::addColumn<QByteArray>("environment");  // empty: not set
        QTest::addColumn<std::uint32_t>("showsAfterMs");
        QTest::newRow("default") << -1 << QByteArray() << 10u;
        QTest::newRow("control 0") << 0 << QByteArray() << 0u;
        QTest::newRow("control 25") << 25 << QByteArray() << 25u;
        QTest::newRow("environment 3") << -1 << QByteArray("3") << 3u;
        QTest::newRow("environment 0") << -1 << QByteArray("0") << 0u;
    }

    void settleTimeSources()
    {
        QFETCH(int, controlMs);
        QFETCH(QByteArray, environment);
        QFETCH(std::uint32_t, showsAfterMs);
        if (!environment.isEmpty()) {
            qputenv("HALVEX_SIM_SETTLE_MS", environment);
            QCOMPARE(HalvexSim_ReloadEnvironment(), 0);
        }
        if (controlMs >= 0)
            HalvexSim_SetSettleMs(static_cast<std::uint32_t>(controlMs));
        QCOMPARE(HalvexSim_SettleMs(), showsAfterMs);

        QCOMPARE(writeBit(6, 1), HALVEX_STATUS_OK);
        // With a settle time of 0 the change must show without any advance, and showsAfterMs - 1
        // would wrap round.
        if (showsAfterMs > 0) {
            advance(showsAfterMs - 1);
            QCOMPARE(readBit(30), 0);
            advance(1);
        }
        QCOMPARE(readBit(30), 1);
    }

    void stuckInputs_data()
    {
        QTest::addColumn<std::uint32_t>("bit");
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("energise");
        // The level the relay itself gives, seen once the bit is no longer stuck.
        QTest::addColumn<int>("levelWhenFreed");
        QTest::newRow("25 low on an energised relay") << 25u << 0 << true << 1;
        QTest::newRow("30 high on a released relay") << 30u << 1 << false << 0;
        QTest::newRow("43 high, the last relay input") << 43u << 1 << false << 0;
        // Bits 44-47 can be stuck like the rest, though no relay feeds them; freed, they read 0.
        QTest::newRow("45 high, wired to no relay") << 45u << 1 << false << 0;
    }

    void stuckInputs()
    {
        QFETCH(std::uint32_t, bit);
        QFETCH(int, level);
        QFETCH(bool, energise);
        QFETCH(int, levelWhenFreed);
        // Another relay input is energised in each row, to show that a stuck bit does not disturb
        // the one beside it. Its drive bit is 24 below its report bit.
        const int neighbour = bit == 24 ? 25 : 24;
        QCOMPARE(writeBit(static_cast<std::uint32_t>(neighbour - 24), 1), HALVEX_STATUS_OK);
        if (energise)
            QCOMPARE(writeBit(bit - 24, 1), HALVEX_STATUS_OK);

        QCOMPARE(HalvexSim_SetStuck(bit, static_cast<std::uint8_t>(level)), HALVEX_STATUS_OK);
        QCOMPARE(HalvexSim_StuckLevel(bit), level);
        // A stuck level shows at once, without the settle time, and still holds after the relay
        // behind it has settled.
        QCOMPARE(readBit(bit), level);
        advance(10);
        QCOMPARE(readBit(bit), level);
        QCOMPARE(readBit(static_cast<std::uint32_t>(neighbour)), 1);

        QCOMPARE(HalvexSim_ClearStuck(bit), HALVEX_STATUS_OK);
        QCOMPARE(HalvexSim_StuckLevel(bit), -1);
        // The clock is not advanced after freeing the bit: the relay has settled behind the stuck
        // level, so its true level is there at once.
        QCOMPARE(readBit(bit), levelWhenFreed);
    }

    void clockNeverRunsBackwards()
    {
        QCOMPARE(writeBit(6, 1), HALVEX_STATUS_OK);
        advance(10);
        QCOMPARE(readBit(30), 1);

        // The running clock carries on from the manual time, not from the real one.
        HalvexSim_UseManualClock(0);
        QCOMPARE(readBit(30), 1);

        // Advancing also moves the running clock, so no test has to wait a minute.
        HalvexSim_SetSettleMs(60000);
        QCOMPARE(writeBit(6, 0), HALVEX_STATUS_OK);
        // The clock runs in real time here, but the minute's settle time is far longer than these
        // few calls take, so the old level must still show.
        QCOMPARE(readBit(30), 1);
        advance(60000);
        QCOMPARE(readBit(30), 0);
    }

    void allRelaysEnergised()
    {
        // Bits 20-23 drive no relay, so 44-47 stay low even with them set.
        QCOMPARE(setUp(0, 0x07, "FFFFFF000000"), HALVEX_STATUS_OK);
        advance(10);
        // The 20 relay inputs fill ports 3 and 4 and the low half of port 5, which gives FF FF 0F.
        QCOMPARE(readAllBits(), QStringLiteral("FF FF FF FF FF 0F"));

        // Input ports drive nothing: every relay releases.
        QCOMPARE(setUp(0, 0x00, "FFFFFF000000"), HALVEX_STATUS_OK);
        advance(9);
        // The former outputs read 00 at once, while the relays hold their old state until the
        // settle time is over.
        QCOMPARE(readAllBits(), QStringLiteral("00 00 00 FF FF 0F"));
        advance(1);
        QCOMPARE(readAllBits(), QStringLiteral("00 00 00 00 00 00"));
    }
};

VORNALIS_TEST(HalvexRelaysTest);

// ---------------------------------------------------------- bad arguments

class HalvexErrorsTest : public QObject {
    Q_OBJECT

    static void addCall(const char* name, CardCall call, std::uint32_t status)
    {
        // Adds one row to either table of this class. It is not a slot, so Qt Test does not run it
        // as a test. The columns must have been added before, a CardCall first and the status
        // second.
        QTest::newRow(name) << std::move(call) << status;
    }

    // Calls that would change the fixture's state were they not refused.
    static CardCall selectiveWithNull(int nullArgument)
    {
        // The index counts the pointers in the order of SetupPortsSelective's parameters, from 0
        // for output to 5 for tristateMask. The bytes live inside the function, so the pointers
        // are valid when the row runs, long after the table was built.
        return [nullArgument](std::uint8_t*) {
            const std::uint8_t all = 0x3F;
            const std::uint8_t none = 0;
            const QByteArray ones = block("FFFFFFFFFFFF");
            const std::uint8_t* bytes[6] = {&all, &all, bytesOf(ones), bytesOf(ones), &none, &all};
            bytes[nullArgument] = nullptr;
            return SetupPortsSelective(SoleDevice, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5]);
        };
    }

private slots:
    // Outputs 0-2 with mixed levels, port 2 floating, 26 stuck, relays settled.
    void init()
    {
        // The state is deliberately uneven, so a refused call that still changed a direction,
        // latch, floating port or stuck bit would show in cardState.
        startFromPowerOn();
        QCOMPARE(setUp(0, 0x07, "5AA53C000000"), HALVEX_STATUS_OK);
        QCOMPARE(selective(0, 0, block("000000000000"), block("000000000000"), 0x04, 0x04), HALVEX_STATUS_OK);
        QCOMPARE(HalvexSim_SetStuck(26, 1), HALVEX_STATUS_OK);
        advance(10);
        // Port 3 reports port 0's 5A with bit 26 stuck high, which makes 5E. Port 4 reports port
        // 1's A5. Port 5 reads 00 because port 2, which drives its relay, is floating.
        QCOMPARE(cardState(), QStringLiteral("out=111000 float=001000 levels=5A A5 3C 5E A5 00 stuck=26=1"));
    }

    void badArgumentsChangeNothing_data()
    {
        QTest::addColumn<CardCall>("call");
        QTest::addColumn<std::uint32_t>("status");

        // Builds a call that would make every port a driving output at FF. The arguments are
        // copied into the function, which forms its pointers when it runs.
        const auto setUpAll = [](std::uint32_t device, bool nullMask, bool nullData) {
            return [=](std::uint8_t*) {
                const std::uint8_t mask = 0x3F;
                const QByteArray data = block("FFFFFFFFFFFF");
                return SetupPorts(device, 0, nullMask ? nullptr : &mask, nullData ? nullptr : bytesOf(data));
            };
        };
        addCall("SetupPorts device 1", setUpAll(1, false, false), HALVEX_STATUS_NO_SUCH_DEVICE);
        addCall("SetupPorts device 0xFFFFFFFE", setUpAll(0xFFFFFFFEu, false, false), HALVEX_STATUS_NO_SUCH_DEVICE);
        addCall("SetupPorts null mask", setUpAll(SoleDevice, true, false), HALVEX_STATUS_NULL_POINTER);
        addCall("SetupPorts null data", setUpAll(SoleDevice, false, true), HALVEX_STATUS_NULL_POINTER);
        // Both arguments are wrong here, and the status shows that the device is checked before
        // the pointers.
        addCall("SetupPorts device before pointer", setUpAll(2, false, true), HALVEX_STATUS_NO_SUCH_DEVICE);

        addCall("SetupPortsSelective device 1",
                [](std::uint8_t*) {
                    return selective(0x3F, 0x3F, block("FFFFFFFFFFFF"), block("FFFFFFFFFFFF"), 0, 0x3F, 1);
                },
                HALVEX_STATUS_NO_SUCH_DEVICE);
        const char* pointerNames[6] = {"output", "outputMask", "data", "dataMask", "tristate", "tristateMask"};
        for (int argument = 0; argument < 6; ++argument) {
            QTest::addRow("SetupPortsSelective null %s", pointerNames[argument])
                << selectiveWithNull(argument) << HALVEX_STATUS_NULL_POINTER;
        }
        // The one masked bit of port 3, an input, has the whole call refused, so port 0 must not
        // take its valid FF nor port 2 stop floating.
        addCall("SetupPortsSelective data bit of an input port",
                [](std::uint8_t*) {
                    return selective(0x07, 0x07, block("FF0000010000"), block("FF0000010000"), 0, 0x04);
                },
                HALVEX_STATUS_BIT_NOT_OUTPUT);
        // Port 0 is an output until this call, so the data has to be judged by the directions the
        // call asks for and not by those before it.
        addCall("SetupPortsSelective data bit of a port it makes an input",
                [](std::uint8_t*) {
                    return selective(0x00, 0x01, block("FF0000000000"), block("010000000000"), 0, 0);
                },
                HALVEX_STATUS_BIT_NOT_OUTPUT);

        addCall("ReadInputBit device 2", [](std::uint8_t* value) { return ReadInputBit(2, 1, value); },
                HALVEX_STATUS_NO_SUCH_DEVICE);
        addCall("ReadInputBit null value", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 1, nullptr); },
                HALVEX_STATUS_NULL_POINTER);
        // Bits run from 0 to 47, so 48 is the first one outside.
        addCall("ReadInputBit bit 48", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 48, value); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
        addCall("ReadInputBit bit 0xFFFFFFFF",
                [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 0xFFFFFFFFu, value); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
        addCall("ReadInputBit pointer before bit", [](std::uint8_t*) { return ReadInputBit(SoleDevice, 48, nullptr); },
                HALVEX_STATUS_NULL_POINTER);

        addCall("WriteOutputBit device 1", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
                HALVEX_STATUS_NO_SUCH_DEVICE);
        addCall("WriteOutputBit bit 48", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 48, 1); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
        addCall("WriteOutputBit bit 0xFFFFFFFF", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0xFFFFFFFFu, 1); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
        // Bit 24 is the first bit of port 3, which the fixture leaves as an input.
        addCall("WriteOutputBit bit of an input port", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 24, 1); },
                HALVEX_STATUS_BIT_NOT_OUTPUT);
        addCall("WriteOutputBit device before bit", [](std::uint8_t*) { return WriteOutputBit(7, 48, 1); },
                HALVEX_STATUS_NO_SUCH_DEVICE);

        // The two numbers just outside the range 24-47 that can be stuck.
        addCall("SetStuck bit 23", [](std::uint8_t*) { return HalvexSim_SetStuck(23, 1); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
        addCall("SetStuck bit 48", [](std::uint8_t*) { return HalvexSim_SetStuck(48, 1); },
                HALVEX_STATUS_BIT_OUT_OF_RANGE);
    }

    void badArgumentsChangeNothing()
    {
        QFETCH(CardCall, call);
        QFETCH(std::uint32_t, status);
        const QString before = cardState();
        std::uint8_t value = kUntouched;

        QCOMPARE(call(&value), status);

        // A refused read must not write through the pointer it was given.
        QCOMPARE(value, kUntouched);
        QCOMPARE(cardState(), before);
    }

    void absentCardAnswersNothing_data()
    {
        QTest::addColumn<CardCall>("call");
        QTest::addColumn<std::uint32_t>("statusWhenPresent");
        addCall("SetupPorts", [](std::uint8_t*) { return setUp(0, 0x3F, "FFFFFFFFFFFF"); }, HALVEX_STATUS_OK);
        addCall("SetupPortsSelective",
                [](std::uint8_t*) {
                    return selective(0x07, 0x07, block("FF0000000000"), block("FF0000000000"), 0, 0xFF);
                },
                HALVEX_STATUS_OK);
        addCall("ReadInputBit", [](std::uint8_t* value) { return ReadInputBit(SoleDevice, 1, value); },
                HALVEX_STATUS_OK);
        addCall("WriteOutputBit", [](std::uint8_t*) { return WriteOutputBit(SoleDevice, 0, 1); }, HALVEX_STATUS_OK);
        // While the card is absent even a wrong device number gets "not responding"; the device is
        // judged once the card is back.
        addCall("WriteOutputBit to no such device", [](std::uint8_t*) { return WriteOutputBit(1, 0, 1); },
                HALVEX_STATUS_NO_SUCH_DEVICE);
    }

    void absentCardAnswersNothing()
    {
        QFETCH(CardCall, call);
        QFETCH(std::uint32_t, statusWhenPresent);
        const QString before = cardState();
        std::uint8_t value = kUntouched;

        HalvexSim_SetAbsent(1);
        QCOMPARE(call(&value), HALVEX_STATUS_NOT_RESPONDING);
        QCOMPARE(value, kUntouched);
        // The card keeps its state while absent, and the refused call must not have changed it.
        QCOMPARE(cardState(), before);

        HalvexSim_SetAbsent(0);
        // The same call is answered again without a new set-up. WriteOutputBit succeeding shows
        // that port 0 is still an output.
        QCOMPARE(call(&value), statusWhenPresent);
    }
};

VORNALIS_TEST(HalvexErrorsTest);

#include "tst_halvexcard.moc"
