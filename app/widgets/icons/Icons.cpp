/*
 * Turns the name of a symbol and a colour into a drawing. The names key a fixed table of SVG
 * fragments; svgFor wraps a fragment in a document with the colour written in, paint parses that
 * document into a renderer it keeps, and pixmap calls paint to fill a raster it keeps too. The
 * icon overloads hand name, colour and size to a LineIconEngine. Given an unknown name, paint and
 * pixmap draw nothing and report nothing. Both caches are function statics without a lock, so
 * paint and pixmap belong on one thread, the GUI thread that QPixmap asks for.
 */
#include "widgets/icons/Icons.h"

#include "widgets/icons/LineIconEngine.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <memory>
#include <unordered_map>

namespace IconOutlines {

// Outlines on a 24 × 24 grid, stroked 2 wide with round ends; "F" marks a
// filled shape. Kept as plain SVG so a symbol is one line to read or change.
const QHash<QString, QString> &outlines()
{
    // The page shared by the file symbols: a body from (6, 3) to (19, 21) with its folded corner,
    // made of complete path elements so that an entry can append more after it. It and linkOutline
    // have to stand above the table, whose initialisers read them while it is built. A change here
    // alters file, file-pdf, file-audio and file-video together; document and move-file carry
    // paths of their own.
    static const QString filePage = QStringLiteral("<path d='M6 3h8l5 5v13H6z'/><path d='M14 3v5h5'/>");
    // The chain link used by link, link-add and link-off. In link-add the group's transform scales
    // first and shifts afterwards, so x goes to 0.85x - 1.5: a point at (12, 12) lands on (8.7,
    // 8.7), which clears the lower right corner for the plus. The stroke is scaled along with the
    // shape, from 2 to 1.7, while the plus outside the group keeps the full 2.
    static const QString linkOutline = QStringLiteral(
        "<path d='M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1M14 10a4 4 0 0 0-5.7 0l-3 3a4 "
        "4 0 0 0 5.7 5.7l1-1'/>");
    // Each value is the inside of an svg element and inherits from the root that svgFor writes: no
    // fill, round ends, width 2, the asked colour. An element may override these, as file-pdf does
    // with its 1.4 stroke. The fill marker has to be spelled exactly as in the other entries,
    // single quotes and capital C, because svgFor finds it by plain text. White or black written
    // out in an entry (error, verified, emoji-filled) stays so whatever colour is asked for. Keys
    // are case-sensitive, and of two entries with one key the later would win.
    static const QHash<QString, QString> table{
        {QStringLiteral("menu"), QStringLiteral("<path d='M4 6h16M4 12h16M4 18h16'/>")},
        {QStringLiteral("search"),
         QStringLiteral("<circle cx='11' cy='11' r='6.5'/><path d='M16 16l4.5 4.5'/>")},
        {QStringLiteral("pencil"),
         QStringLiteral("<path d='M4 20l1-4.5L16 4.5l3.5 3.5L8.5 19z'/><path d='M14 7l3 3'/>")},
        {QStringLiteral("pin"),
         QStringLiteral("<path fill='C' d='M9 3h6l-1 6 4 4v2h-5v6l-1 1-1-1v-6H6v-2l4-4z'/>")},
        {QStringLiteral("pin-outline"),
         QStringLiteral("<path d='M9 3h6l-1 6 4 4v2H6v-2l4-4z'/><path d='M12 15v6'/>")},
        {QStringLiteral("bell"),
         QStringLiteral("<path d='M6 17V11a6 6 0 0 1 12 0v6l1.5 1.5h-15z'/><path d='M10 21h4'/>")},
        {QStringLiteral("bell-off"),
         QStringLiteral("<path d='M6 17V11a6 6 0 0 1 9.5-4.9M18 11v6l1.5 1.5h-15z'/><path d='M10 21h4'/>"
                        "<path d='M3 3l18 18'/>")},
        {QStringLiteral("speaker-off"),
         QStringLiteral("<path fill='C' d='M4 9h4l5-4v14l-5-4H4z'/><path d='M16 9l5 6M21 9l-5 6'/>")},
        {QStringLiteral("archive"),
         QStringLiteral("<rect x='3' y='4' width='18' height='5' rx='1'/><path d='M5 9v10h14V9M10 13h4'/>")},
        {QStringLiteral("unarchive"),
         QStringLiteral(
             "<rect x='3' y='4' width='18' height='5' rx='1'/><path d='M5 9v10h14V9M12 17v-5M9.5 14.5"
             "L12 12l2.5 2.5'/>")},
        {QStringLiteral("check"), QStringLiteral("<path d='M5 12.5l4.5 4.5L19 7.5'/>")},
        {QStringLiteral("copy"),
         QStringLiteral(
             "<rect x='8' y='8' width='12' height='12' rx='2'/><path d='M16 8V5a1 1 0 0 0-1-1H5a1 1 0 0 0-1 "
             "1v10a1 1 0 0 0 1 1h3'/>")},
        {QStringLiteral("star"),
         QStringLiteral(
             "<path d='M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 5.9-.9z'/>")},
        {QStringLiteral("star-filled"),
         QStringLiteral(
             "<path fill='C' d='M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.8l-5.2 2.8 1-5.8-4.3-4.1 "
             "5.9-.9z'/>")},
        {QStringLiteral("flag"), QStringLiteral("<path d='M5 21V4M5 4h11l-2 4 2 4H5'/>")},
        {QStringLiteral("info"),
         QStringLiteral("<circle cx='12' cy='12' r='8.5'/><path d='M12 11v5M12 8v.5'/>")},
        {QStringLiteral("link"), linkOutline},
        // A link made a little smaller, with a plus beside it.
        {QStringLiteral("link-add"), QStringLiteral("<g transform='translate(-1.5 -1.5) scale(0.85)'>") +
                                         linkOutline +
                                         QStringLiteral("</g><path d='M18.5 15v6M15.5 18h6'/>")},
        {QStringLiteral("link-off"), linkOutline + QStringLiteral("<path d='M3 3l18 18'/>")},
        {QStringLiteral("image"),
         QStringLiteral(
             "<rect x='3.5' y='4.5' width='17' height='15' rx='2'/><circle cx='9' cy='10' r='1.5'/>"
             "<path d='M4 17l5-5 4 4 2.5-2.5L20 18'/>")},
        {QStringLiteral("image-broken"),
         QStringLiteral("<path d='M20.5 12V6.5a2 2 0 0 0-2-2h-13a2 2 0 0 0-2 2V12l3-2 4 3 3-3 3 2z'/>"
                        "<path d='M3.5 15.5v2a2 2 0 0 0 2 2h13a2 2 0 0 0 2-2v-2l-3 2-3-2-3 2-3-2z'/>")},
        {QStringLiteral("person-add"),
         QStringLiteral(
             "<circle cx='10' cy='8' r='4'/><path d='M3 20a7 7 0 0 1 12.5-4.3M19 14v6M16 17h6'/>")},
        {QStringLiteral("download"), QStringLiteral("<path d='M12 4v11M7.5 10.5L12 15l4.5-4.5M5 20h14'/>")},
        {QStringLiteral("upload"), QStringLiteral("<path d='M12 16V5M7.5 9.5L12 5l4.5 4.5M5 20h14'/>")},
        {QStringLiteral("translate"),
         QStringLiteral(
             "<path d='M4 6h9M8.5 4v2M6 6c.5 3 2.5 5.5 5 7M11 6c-.5 3-3 6-6.5 8M12 20l4-9 4 9M13.5 "
             "17h5'/>")},
        {QStringLiteral("eye-off"),
         QStringLiteral(
             "<path d='M3 12s3.5-6 9-6 9 6 9 6-3.5 6-9 6-9-6-9-6z'/><circle cx='12' cy='12' r='2.5'/>"
             "<path d='M4 4l16 16'/>")},
        {QStringLiteral("double-check"),
         QStringLiteral("<path d='M2 12.5l4.5 4.5L16 7.5M11 16l1 1 9.5-9.5'/>")},
        {QStringLiteral("clock"),
         QStringLiteral("<circle cx='12' cy='12' r='8.5'/><path d='M12 7.5V12l3 2'/>")},
        {QStringLiteral("timer"),
         QStringLiteral(
             "<circle cx='12' cy='13.5' r='7.5'/><path d='M12 9.5v4l2.5 1.5M9.5 2.5h5M12 2.5V6'/>")},
        {QStringLiteral("error"), QStringLiteral("<circle fill='C' stroke='none' cx='12' cy='12' r='10'/>"
                                                 "<path stroke='#FFFFFF' d='M12 7v6M12 16.5v.5'/>")},
        // No entry: what a moderator took away.
        {QStringLiteral("block"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M5.6 5.6l12.8 12.8'/>")},
        // The same mark drawn in one colour, for white over pictures and video.
        {QStringLiteral("error-outline"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M12 7.5v5M12 16.5v.5'/>")},
        {QStringLiteral("folder"),
         QStringLiteral("<path fill='C' d='M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10"
                        "a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'/>")},
        {QStringLiteral("folder-outline"),
         QStringLiteral("<path d='M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1"
                        " 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'/>")},
        {QStringLiteral("folder-open"),
         QStringLiteral(
             "<path d='M3 19V6a1 1 0 0 1 1-1h5l2 2h7a1 1 0 0 1 1 1v2'/><path d='M3 19l3-9h15l-3 9z'/>")},
        {QStringLiteral("grid"),
         QStringLiteral("<rect x='4' y='4' width='7' height='7' rx='1.5'/><rect x='13' y='4' width='7' "
                        "height='7' rx='1.5'/><rect x='4' y='13' width='7' height='7' rx='1.5'/><rect x='13' "
                        "y='13' width='7' height='7' rx='1.5'/>")},
        {QStringLiteral("close"), QStringLiteral("<path d='M6 6l12 12M18 6L6 18'/>")},
        {QStringLiteral("play"), QStringLiteral("<path fill='C' d='M7 4.5v15l12.5-7.5z'/>")},
        // The same arrow with its corners rounded off.
        {QStringLiteral("play-rounded"),
         QStringLiteral("<path fill='C' stroke-width='2.5' d='M9 7v10l8-5z'/>")},
        {QStringLiteral("pause"), QStringLiteral("<path fill='C' d='M6.5 5h4v14h-4zM13.5 5h4v14h-4z'/>")},
        {QStringLiteral("stop"),
         QStringLiteral("<rect fill='C' x='6' y='6' width='12' height='12' rx='1.5'/>")},
        {QStringLiteral("send"),
         QStringLiteral("<path fill='C' d='M3 20.5l18-8.5L3 3.5l2.5 7L14 12l-8.5 1.5z'/>")},
        {QStringLiteral("emoji"),
         QStringLiteral(
             "<circle cx='12' cy='12' r='8.5'/><path d='M8.5 14.5a4.5 4.5 0 0 0 7 0M9 9.5v.5M15 9.5v.5'/>")},
        {QStringLiteral("keyboard"),
         QStringLiteral("<rect x='2.5' y='6' width='19' height='12' rx='2'/>"
                        "<path d='M6 10h.5M9.5 10h.5M13.5 10h.5M17.5 10h.5M8 14h8'/>")},
        {QStringLiteral("attach"),
         QStringLiteral("<path d='M20 11.5l-7.8 7.8a5 5 0 0 1-7-7L13 4.5a3.3 3.3 0 0 1 4.7 4.7l-7.8 7.8"
                        "a1.6 1.6 0 0 1-2.3-2.3l7.1-7.1'/>")},
        {QStringLiteral("photo"),
         QStringLiteral(
             "<rect x='3' y='4.5' width='18' height='15' rx='2'/><circle cx='8.5' cy='9.5' r='1.5'/>"
             "<path d='M3.5 17l5-5 4 4 2.5-2.5 5.5 5.5'/>")},
        {QStringLiteral("gallery"),
         QStringLiteral(
             "<rect x='6' y='3' width='15' height='13' rx='2'/><path d='M3 7v12a2 2 0 0 0 2 2h12'/>"
             "<path d='M6.5 14l4-4 3 3 2-2 5 5'/>")},
        {QStringLiteral("video"),
         QStringLiteral(
             "<rect x='2.5' y='6' width='13' height='12' rx='2'/><path d='M15.5 10.5l6-3.5v10l-6-3.5z'/>")},
        {QStringLiteral("film"),
         QStringLiteral("<rect x='4' y='3' width='16' height='18' rx='1.5'/><path d='M8 3v18M16 3v18M4 8h4M4 "
                        "12h4M4 16h4M16 8h4M16 12h4M16 16h4'/>")},
        {QStringLiteral("music"), QStringLiteral("<path d='M9 18V5.5l11-2V16'/><circle cx='6.5' cy='18' "
                                                 "r='2.5'/><circle cx='17.5' cy='16' r='2.5'/>")},
        {QStringLiteral("document"),
         QStringLiteral("<path d='M6 3h8l5 5v13H6z'/><path d='M14 3v5h5M9 13h7M9 17h7'/>")},
        // The symbols of file types: a page for a file and what it holds.
        {QStringLiteral("file"), filePage},
        {QStringLiteral("file-pdf"),
         filePage + QStringLiteral("<path stroke-width='1.4' d='M7.5 19v-5h1.2a1.3 1.3 0 0 1 0 2.6H7.5M11 "
                                   "14v5h.8a1.7 1.7 0 0 0 1.7-1.7v-1.6a1.7 1.7 0 0 0-1.7-1.7zM15.5 19v-5h2"
                                   "M15.5 16.4h1.6'/>")},
        {QStringLiteral("file-audio"),
         filePage +
             QStringLiteral("<path d='M12.5 17.5v-5.5l3 1'/><circle fill='C' cx='10.5' cy='17.5' r='1.8'/>")},
        {QStringLiteral("file-video"),
         filePage + QStringLiteral("<path fill='C' d='M10 12.5v5.5l4.5-2.75z'/>")},
        {QStringLiteral("file-table"),
         QStringLiteral(
             "<rect x='3.5' y='4' width='17' height='16' rx='2'/><path d='M3.5 9.5h17M3.5 15h17M9.5 "
             "9.5V20'/>")},
        {QStringLiteral("file-slides"),
         QStringLiteral(
             "<rect x='3' y='4.5' width='18' height='15' rx='2'/><path fill='C' d='M10 8.5v7l5.5-3.5z'/>")},
        // A folder with a zip down its middle.
        {QStringLiteral("file-archive"),
         QStringLiteral(
             "<path d='M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'/>"
             "<path d='M14 9h2M14 12h2M14 15h2M14 18h2' stroke-linecap='butt'/>")},
        {QStringLiteral("article"),
         QStringLiteral(
             "<rect x='4' y='4' width='16' height='16' rx='2'/><path d='M8 9h8M8 12.5h8M8 16h5'/>")},
        {QStringLiteral("code"), QStringLiteral("<path d='M8.5 7l-5 5 5 5M15.5 7l5 5-5 5'/>")},
        // The robot of the mobile system: its head with aerials and eyes.
        {QStringLiteral("android"),
         QStringLiteral(
             "<path d='M3.5 18a8.5 8.5 0 0 1 17 0z'/><path d='M6.5 9L5 6.5M17.5 9L19 6.5'/>"
             "<circle fill='C' stroke='none' cx='8.5' cy='14' r='1.2'/><circle fill='C' stroke='none' "
             "cx='15.5' cy='14' r='1.2'/>")},
        // An apple with its leaf, for the other makers' installers.
        {QStringLiteral("apple"),
         QStringLiteral(
             "<path d='M12 8c-1.2-1.3-4.8-2-6.4 1-1.5 2.8-.5 7.5 1.9 10 1 1 2 1.3 3.2.8a3.2 3.2 0 0 1 "
             "2.6 0c1.2.5 2.2.2 3.2-.8 1-1 1.6-2.3 2-3.4-2-1-2.6-4.6-.3-6.3-1.6-2.2-4.6-2.5-6.2-1.3z'/>"
             "<path d='M12 7.5c0-2 1.2-3.6 3.2-4'/>")},
        {QStringLiteral("poll"), QStringLiteral("<path d='M5 20V11M12 20V4M19 20v-6'/>")},
        {QStringLiteral("location"), QStringLiteral("<path d='M12 21s-7-6.5-7-12a7 7 0 0 1 14 0c0 5.5-7 12-7 "
                                                    "12z'/><circle cx='12' cy='9' r='2.5'/>")},
        {QStringLiteral("share-location"),
         QStringLiteral("<path d='M12 17.5s-4.5-4-4.5-7.5a4.5 4.5 0 0 1 9 0c0 3.5-4.5 7.5-4.5 7.5z'/><circle "
                        "cx='12' cy='10' r='1.5'/><path d='M5.6 4.6a9 9 0 0 0 0 12.8M18.4 4.6a9 9 0 0 1 0 "
                        "12.8'/>")},
        // Where the device is: a crosshair round a dot; crossed out when it cannot be read.
        {QStringLiteral("my-location"),
         QStringLiteral("<circle cx='12' cy='12' r='7'/><circle fill='C' cx='12' "
                        "cy='12' r='2.5'/><path d='M12 2v3M12 19v3M2 12h3M19 12h3'/>")},
        {QStringLiteral("location-disabled"),
         QStringLiteral(
             "<circle cx='12' cy='12' r='7'/><path d='M12 2v3M12 19v3M2 12h3M19 12h3M3 3l18 18'/>")},
        {QStringLiteral("location-off"),
         QStringLiteral("<path d='M12 21s-7-6.5-7-12a7 7 0 0 1 14 0c0 5.5-7 12-7 "
                        "12z'/><path d='M3 3l18 18'/>")},
        {QStringLiteral("rotate"), QStringLiteral("<path d='M19 12a7 7 0 1 1-2-5M19 3.5V8h-4.5'/>")},
        {QStringLiteral("speaker"),
         QStringLiteral("<path fill='C' d='M4 9h4l5-4v14l-5-4H4z'/><path d='M16 9.5a3.5 3.5 0 0 1 0 5M18.5 "
                        "7a7 7 0 0 1 0 10'/>")},
        {QStringLiteral("eye"),
         QStringLiteral(
             "<path d='M3 12s3.5-6 9-6 9 6 9 6-3.5 6-9 6-9-6-9-6z'/><circle cx='12' cy='12' r='2.5'/>")},
        {QStringLiteral("heart"), QStringLiteral("<path d='M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 "
                                                 "4.3 0 0 1 19.5 10c0 5.4-7.5 10-7.5 10z'/>")},
        {QStringLiteral("heart-filled"),
         QStringLiteral(
             "<path fill='C' d='M12 20s-7.5-4.6-7.5-10A4.3 4.3 0 0 1 12 7.4 4.3 4.3 0 0 1 19.5 10c0 "
             "5.4-7.5 10-7.5 10z'/>")},
        {QStringLiteral("globe"),
         QStringLiteral(
             "<circle cx='12' cy='12' r='9'/><path d='M3 12h18M12 3c3 3.5 3 14.5 0 18M12 3c-3 3.5-3 "
             "14.5 0 18'/>")},
        {QStringLiteral("palette"),
         QStringLiteral(
             "<path d='M12 3a9 9 0 1 0 0 18c1.5 0 2-1 1.5-2s0-2 1.5-2H18a3 3 0 0 0 3-3c0-6-4-11-9-11z'/>"
             "<circle cx='7.5' cy='11' r='1'/><circle cx='10' cy='7' r='1'/><circle cx='15' cy='7.5' "
             "r='1'/>")},
        {QStringLiteral("text"), QStringLiteral("<path d='M5 6V4h14v2M12 4v16M9 20h6'/>")},
        {QStringLiteral("sparkle"),
         QStringLiteral("<path fill='C' d='M12 3l2 7 7 2-7 2-2 7-2-7-7-2 7-2z'/>")},
        {QStringLiteral("flip"), QStringLiteral("<path d='M12 3v18M9 6L3 18h6zM15 6l6 12h-6z'/>")},
        {QStringLiteral("brush"),
         QStringLiteral(
             "<path d='M20 4l-9 9M13.5 10.5l-3 3'/><path fill='C' d='M9.5 14a3 3 0 0 1 0 4.5C8 20 5 20 4 20"
             "c1-1 .5-3 2-4.5a3 3 0 0 1 3.5-1.5z'/>")},
        {QStringLiteral("undo"),
         QStringLiteral("<path d='M9 14L4 9l5-5'/><path d='M4 9h10a6 6 0 0 1 0 12h-3'/>")},
        {QStringLiteral("crop"), QStringLiteral("<path d='M6 2v16h16M2 6h16v16'/>")},
        {QStringLiteral("reply"),
         QStringLiteral("<path d='M10 8V4L3 11l7 7v-4c5 0 8.5 1.5 11 5-1-5-4-10-11-11z'/>")},
        {QStringLiteral("forward"),
         QStringLiteral("<path d='M14 8V4l7 7-7 7v-4c-5 0-8.5 1.5-11 5 1-5 4-10 11-11z'/>")},
        {QStringLiteral("delete"),
         QStringLiteral("<path d='M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11v6M14 11v6'/>")},
        // The bin with a cross: gone for good.
        {QStringLiteral("delete-forever"),
         QStringLiteral("<path d='M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13M10 11l4 5M14 11l-4 5'/>")},
        // A box with an arrow leaving it at the corner.
        {QStringLiteral("open-in-new"), QStringLiteral("<path d='M14 4h6v6M20 4l-9 9M18 14v6H4V6h6'/>")},
        // A page with an arrow: a file going elsewhere.
        {QStringLiteral("move-file"),
         QStringLiteral("<path d='M14 3H6v18h6M14 3l4 4v4M14 3v4h4M13 17h8M18 14l3 3-3 3'/>")},
        // A folder with a plus.
        {QStringLiteral("folder-new"),
         QStringLiteral(
             "<path d='M3 6a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z'/>"
             "<path d='M12 10v6M9 13h6'/>")},
        // A disk: keep a copy.
        {QStringLiteral("save"),
         QStringLiteral("<path d='M5 4h11l3 3v13H5z'/><path d='M8 4v5h7V4M8 20v-6h8v6'/>")},
        {QStringLiteral("exit"), QStringLiteral("<path d='M14 4H5v16h9M10 12h10M17 9l3 3-3 3'/>")},
        {QStringLiteral("plus"), QStringLiteral("<path d='M12 5v14M5 12h14'/>")},
        {QStringLiteral("back"), QStringLiteral("<path d='M20 12H5M11 6l-6 6 6 6'/>")},
        {QStringLiteral("chat"), QStringLiteral("<path d='M4 5h16v11H9l-5 4z'/>")},
        {QStringLiteral("chat-filled"), QStringLiteral("<path fill='C' d='M4 5h16v11H9l-5 4z'/>")},
        {QStringLiteral("group"),
         QStringLiteral("<circle cx='9' cy='8' r='3.5'/><path d='M2.5 19a6.5 6.5 0 0 1 13 0"
                        "M16 4.6a3.5 3.5 0 0 1 0 6.8M18 13.5a6.5 6.5 0 0 1 3.5 5.5'/>")},
        {QStringLiteral("group-filled"),
         QStringLiteral(
             "<circle fill='C' cx='9' cy='8' r='3.5'/><path fill='C' d='M2.5 19a6.5 6.5 0 0 1 13 0z'/>"
             "<path d='M16 4.6a3.5 3.5 0 0 1 0 6.8M18 13.5a6.5 6.5 0 0 1 3.5 5.5'/>")},
        {QStringLiteral("megaphone"),
         QStringLiteral("<path d='M3 10v4h4l9 5V5L7 10z'/><path d='M7 14l1.5 5.5h3"
                        "L10 15M19 9.5a3 3 0 0 1 0 5'/>")},
        {QStringLiteral("megaphone-filled"),
         QStringLiteral(
             "<path fill='C' d='M3 10v4h4l9 5V5L7 10z'/><path d='M7 14l1.5 5.5h3L10 15M19 9.5a3 3 0 0 1 0 "
             "5'/>")},
        {QStringLiteral("frames"), QStringLiteral("<rect x='7' y='3' width='13' height='15' rx='2'/>"
                                                  "<path d='M4 7v12a2 2 0 0 0 2 2h10'/>")},
        {QStringLiteral("frames-filled"),
         QStringLiteral("<rect fill='C' x='7' y='3' width='13' height='15' rx='2'/>"
                        "<path d='M4 7v12a2 2 0 0 0 2 2h10'/>")},
        {QStringLiteral("verified"),
         QStringLiteral(
             "<path fill='C' stroke='none' d='M12 1.5l2.6 1.9 3.2-.2.9 3.1 2.7 1.8-1.1 3 1.1 3-2.7 1.8"
             "-.9 3.1-3.2-.2L12 22.5l-2.6-1.9-3.2.2-.9-3.1-2.7-1.8 1.1-3-1.1-3 2.7-1.8.9-3.1 3.2.2z'/>"
             "<path stroke='#FFFFFF' d='M8 12l3 3 5-6'/>")},
        {QStringLiteral("stop-circle"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><rect x='9' y='9' width='6' height='6' rx='0.5'/>")},
        {QStringLiteral("lock"), QStringLiteral("<rect x='5' y='10' width='14' height='10' rx='2'/>"
                                                "<path d='M8 10V7a4 4 0 0 1 8 0v3'/>")},
        {QStringLiteral("lock-open"), QStringLiteral("<rect x='5' y='10' width='14' height='10' rx='2'/>"
                                                     "<path d='M8 10V7a4 4 0 0 1 7.7-1.5'/>")},
        {QStringLiteral("forum"),
         QStringLiteral("<path d='M3 4h12v8H7l-4 3z'/><path d='M18 8h3v11l-3-2.5h-8v-2.5'/>")},
        {QStringLiteral("sun"),
         QStringLiteral("<circle cx='12' cy='12' r='4'/><path d='M12 2v2M12 20v2M2 12h2M20 "
                        "12h2M4.9 4.9l1.4 1.4M17.7 17.7l1.4 1.4M4.9 19.1l1.4-1.4M17.7 "
                        "6.3l1.4-1.4'/>")},
        {QStringLiteral("moon"), QStringLiteral("<path d='M20 14.5A8 8 0 0 1 9.5 4 8 8 0 1 0 20 14.5z'/>")},
        {QStringLiteral("expand-more"), QStringLiteral("<path d='M6 9l6 6 6-6'/>")},
        {QStringLiteral("chevron-left"), QStringLiteral("<path d='M15 6l-6 6 6 6'/>")},
        {QStringLiteral("chevron-right"), QStringLiteral("<path d='M9 6l6 6-6 6'/>")},
        {QStringLiteral("expand-less"), QStringLiteral("<path d='M6 15l6-6 6 6'/>")},
        {QStringLiteral("calendar"), QStringLiteral("<rect x='3.5' y='5' width='17' height='15' rx='2'/>"
                                                    "<path d='M3.5 10h17M8 3v4M16 3v4'/>")},
        {QStringLiteral("person"),
         QStringLiteral("<circle cx='12' cy='8' r='4'/><path d='M4 20a8 8 0 0 1 16 0'/>")},
        {QStringLiteral("bookmark"), QStringLiteral("<path d='M6 3h12v18l-6-4-6 4z'/>")},
        {QStringLiteral("camera"),
         QStringLiteral("<path d='M3 8.5a2 2 0 0 1 2-2h2.5L9 4h6l1.5 2.5H19a2 2 0 0 1 2 2V18a2 2 0 0 1-2 2H5"
                        "a2 2 0 0 1-2-2z'/><circle cx='12' cy='13' r='3.5'/>")},
        {QStringLiteral("coffee"),
         QStringLiteral(
             "<path d='M4 9h13v5a5 5 0 0 1-5 5H9a5 5 0 0 1-5-5z'/><path d='M17 10.5h1.5a2.5 2.5 0 0 1 "
             "0 5H17M8 3.5v2.5M12 3.5v2.5'/>")},
        {QStringLiteral("airplane"),
         QStringLiteral(
             "<path d='M12 3a1.5 1.5 0 0 1 1.5 1.5V9.5l7.5 4.5v2l-7.5-2.5v4.5l2.5 2v1.5L12 20l-4 1.5V20"
             "l2.5-2v-4.5L3 16v-2l7.5-4.5V4.5A1.5 1.5 0 0 1 12 3z'/>")},
        {QStringLiteral("paw"),
         QStringLiteral(
             "<path d='M12 12.5c-3 0-5.5 3.3-5.5 5.5 0 1.7 1.3 2.5 2.8 2.5 1.2 0 1.7-.6 2.7-.6s1.5.6 2.7.6"
             "c1.5 0 2.8-.8 2.8-2.5 0-2.2-2.5-5.5-5.5-5.5z'/><ellipse cx='9' cy='6.5' rx='1.7' ry='2.3'/>"
             "<ellipse cx='15' cy='6.5' rx='1.7' ry='2.3'/><ellipse cx='4.8' cy='11' rx='1.5' ry='2'/>"
             "<ellipse cx='19.2' cy='11' rx='1.5' ry='2'/>")},
        {QStringLiteral("headphones"),
         QStringLiteral(
             "<path d='M4 16v-4a8 8 0 0 1 16 0v4'/><rect x='3' y='14' width='4.5' height='6.5' rx='1.5'/>"
             "<rect x='16.5' y='14' width='4.5' height='6.5' rx='1.5'/>")},
        {QStringLiteral("cloud"),
         QStringLiteral("<path d='M7 18a4.5 4.5 0 0 1-.6-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1 "
                        "0 9z'/>")},
        {QStringLiteral("cloud-done"), QStringLiteral("<path d='M7 18a4.5 4.5 0 0 1-.6-9A6 6 0 0 1 18 9a4.5 "
                                                      "4.5 0 0 1 0 9z'/><path d='M9 13l2 2 4-4'/>")},
        {QStringLiteral("cloud-off"),
         QStringLiteral("<path d='M7 18a4.5 4.5 0 0 1-.6-9A6 6 0 0 1 18 9a4.5 4.5 0 0 1 "
                        "0 9z'/><path d='M3 3l18 18'/>")},
        {QStringLiteral("settings"),
         QStringLiteral("<circle cx='12' cy='12' r='3'/><path d='M12 2.5v3M12 18.5v3M2.5 12h3M18.5 12h3M5.3 "
                        "5.3l2.1 2.1M16.6 16.6l2.1 2.1M5.3 18.7l2.1-2.1M16.6 7.4l2.1-2.1'/>")},
        {QStringLiteral("help"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M9.5 9.5a2.5 2.5 0 1 1 3.5 "
                        "2.3c-.7.3-1 .9-1 1.7M12 16.5v.5'/>")},
        {QStringLiteral("phone"),
         QStringLiteral("<path d='M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a1 1 0 0 "
                        "1-1 1A16 16 0 0 1 4 5a1 1 0 0 1 1-1z'/>")},
        // The handset laid down: ends a call.
        {QStringLiteral("sync"),
         QStringLiteral("<path d='M4.5 12a7.5 7.5 0 0 1 13-5.1L19.5 9M19.5 4.5V9H15M19.5 12a7.5 7.5 0 0 1-13 "
                        "5.1L4.5 15M4.5 19.5V15H9'/>")},
        {QStringLiteral("share"),
         QStringLiteral(
             "<circle cx='17.5' cy='5.5' r='2.5'/><circle cx='6.5' cy='12' r='2.5'/>"
             "<circle cx='17.5' cy='18.5' r='2.5'/><path d='M8.7 13.3l6.6 3.9M15.3 6.8l-6.6 3.9'/>")},
        // A to Z: the order by name.
        {QStringLiteral("sort-alpha"),
         QStringLiteral("<path d='M3.5 17L7 7l3.5 10M4.7 13.5h4.6M13.5 7h6.5l-6.5 10h6.5'/>")},
        // Call log directions: out to the upper right, in to the lower left,
        // and a missed call that dipped and turned back.
        {QStringLiteral("call-made"), QStringLiteral("<path d='M5 19L19 5M9 5h10v10'/>")},
        {QStringLiteral("call-received"), QStringLiteral("<path d='M19 5L5 19M15 19H5V9'/>")},
        {QStringLiteral("call-missed"), QStringLiteral("<path d='M21 8l-9 9-8-8M4 9h6M4 9v6'/>")},
        {QStringLiteral("call-end"),
         QStringLiteral(
             "<path transform='rotate(135 12 12)' d='M5 4h4l2 5-2.5 1.5a11 11 0 0 0 5 5L15 13l5 2v4a1 "
             "1 0 0 1-1 1A16 16 0 0 1 4 5a1 1 0 0 1 1-1z'/>")},
        // Call controls.
        {QStringLiteral("mic"),
         QStringLiteral("<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 "
                        "6.5 0 0 0 13 0M12 17.5V21'/>")},
        {QStringLiteral("mic-off"),
         QStringLiteral("<rect x='9' y='3' width='6' height='11' rx='3'/><path d='M5.5 11a6.5 6.5 0 0 0 13 "
                        "0M12 17.5V21M4 4l16 16'/>")},
        {QStringLiteral("video-off"),
         QStringLiteral("<rect x='2.5' y='6' width='13' height='12' rx='2'/><path "
                        "d='M15.5 10.5l6-3.5v10l-6-3.5zM3 3l18 18'/>")},
        {QStringLiteral("camera-switch"),
         QStringLiteral("<rect x='3' y='6' width='18' height='13' rx='2'/><path d='M9 6l1.5-2h3L15 6M9 "
                        "13a3 3 0 0 1 5.2-2M15 12.5a3 3 0 0 1-5.2 2'/>")},
        {QStringLiteral("screen-share"),
         QStringLiteral("<rect x='2.5' y='4' width='19' height='13' rx='2'/><path d='M8 21h8M12 17v4M12 "
                        "14V8M9 10.5L12 7.5l3 3'/>")},
        {QStringLiteral("screen-share-stop"),
         QStringLiteral("<rect x='2.5' y='4' width='19' height='13' rx='2'/><path d='M8 21h8M12 17v4M9 "
                        "8l6 6M15 8l-6 6'/>")},
        {QStringLiteral("monitor"),
         QStringLiteral("<rect x='2.5' y='4' width='19' height='13' rx='2'/><path d='M8 21h8M12 17v4'/>")},
        {QStringLiteral("window"),
         QStringLiteral("<rect x='3' y='4' width='18' height='16' rx='2'/><path d='M3 8.5h18'/>")},
        {QStringLiteral("wifi-off"),
         QStringLiteral("<path d='M2 8.5a15 15 0 0 1 20 0M5.5 12a10 10 0 0 1 13 0M9 15.5a5 5 0 0 1 6 "
                        "0M12 19.5h.01M3 3l18 18'/>")},
        {QStringLiteral("devices"),
         QStringLiteral("<rect x='2' y='5' width='14' height='10' rx='1.5'/><path d='M5 19h8'/><rect x='16' "
                        "y='9' width='6' height='11' rx='1.5'/>")},
        {QStringLiteral("minimise"), QStringLiteral("<path d='M4 14h6v6M20 10h-6V4M10 14l-7 7M14 10l7-7'/>")},
        {QStringLiteral("emoji-filled"),
         QStringLiteral(
             "<circle fill='C' cx='12' cy='12' r='8.5'/><path stroke='black' d='M8.5 14.5a4.5 4.5 0 "
             "0 0 7 0M9 9.5v.5M15 9.5v.5'/>")},
        {QStringLiteral("signal"), QStringLiteral("<path d='M4 20v-3M9 20v-7M14 20V9M19 20V4'/>")},
        {QStringLiteral("signal-off"),
         QStringLiteral("<path d='M4 20v-3M9 20v-7M14 20V9M19 20V4M3 3l18 18'/>")},
        {QStringLiteral("mail"),
         QStringLiteral(
             "<rect x='3' y='5' width='18' height='14' rx='2'/><path d='M3.5 6.5L12 13l8.5-6.5'/>")},
        {QStringLiteral("inbox"),
         QStringLiteral("<path d='M4 13l2.5-8h11l2.5 8v6H4z'/><path d='M4 13h5l1 2.5h4l1-2.5h5'/>")},
        {QStringLiteral("sort"), QStringLiteral("<path d='M4 7h16M7 12h10M10 17h4'/>")},
        {QStringLiteral("check-circle-filled"),
         QStringLiteral("<circle fill='C' stroke='none' cx='12' cy='12' r='10'/><path stroke='#FFFFFF' "
                        "d='M7.5 12.5l3 3 6-6'/>")},
        {QStringLiteral("check-circle"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M8 12.5l2.7 2.7L16 9.8'/>")},
        {QStringLiteral("compass"),
         QStringLiteral("<circle cx='12' cy='12' r='9'/><path d='M15.5 8.5l-2 5-5 2 2-5z'/>")},
        {QStringLiteral("more"),
         QStringLiteral("<circle fill='C' cx='12' cy='5.5' r='1'/><circle fill='C' cx='12' "
                        "cy='12' r='1'/><circle fill='C' cx='12' cy='18.5' r='1'/>")},
        {QStringLiteral("at"),
         QStringLiteral("<circle cx='12' cy='12' r='3.5'/><path d='M15.5 12v1.5a2.5 2.5 0 0 0 "
                        "5 0V12a8.5 8.5 0 1 0-3.5 6.9'/>")},
        {QStringLiteral("radio-off"), QStringLiteral("<circle cx='12' cy='12' r='8'/>")},
        {QStringLiteral("radio-on"),
         QStringLiteral(
             "<circle cx='12' cy='12' r='8'/><circle fill='C' stroke='none' cx='12' cy='12' r='4.5'/>")},
        {QStringLiteral("search-off"),
         QStringLiteral("<circle cx='11' cy='11' r='6.5'/><path d='M16 16l4.5 4.5M3.5 3.5l17 17'/>")},
        {QStringLiteral("qr-code"),
         QStringLiteral(
             "<rect x='4' y='4' width='6' height='6' rx='1'/><rect x='14' y='4' width='6' height='6' "
             "rx='1'/><rect x='4' y='14' width='6' height='6' rx='1'/><path d='M14 14h2v2M20 14v.5M14 "
             "20h.5M17.5 17.5v2.5h2.5M20 17.5v0'/>")},
        {QStringLiteral("qr-scan"),
         QStringLiteral(
             "<path d='M4 8V5.5A1.5 1.5 0 0 1 5.5 4H8M16 4h2.5A1.5 1.5 0 0 1 20 5.5V8M20 16v2.5a1.5 1.5 "
             "0 0 1-1.5 1.5H16M8 20H5.5A1.5 1.5 0 0 1 4 18.5V16'/><rect x='8' y='8' width='3' "
             "height='3'/><rect x='13' y='13' width='3' height='3'/><path d='M3 12h18'/>")},
        {QStringLiteral("shield"),
         QStringLiteral("<path d='M12 3l7.5 3v5.5c0 4.5-3.2 8-7.5 9.5-4.3-1.5-7.5-5-7.5-9.5V6z'/>"
                        "<path d='M9 12l2 2 4-4'/>")},
        {QStringLiteral("handset-android"),
         QStringLiteral("<rect x='6' y='2.5' width='12' height='19' rx='2.5'/><path d='M6 6h12M6 17.5h12M11 "
                        "19.5h2'/>")},
        {QStringLiteral("handset-ios"),
         QStringLiteral(
             "<rect x='6' y='2.5' width='12' height='19' rx='3'/><path d='M10 5h4M11.5 18.5h1'/>")},
        {QStringLiteral("laptop"),
         QStringLiteral("<rect x='4.5' y='5' width='15' height='10' rx='1.5'/><path d='M2.5 18.5h19'/>")},
    };
    // The table is built once, on the first call, and only read from then on, so the reference
    // stays valid until the program's statics are torn down and callers need no copy.
    return table;
}

// Builds a complete SVG document for one symbol in one colour, or an empty byte array when the
// name is unknown. The colour is split, since its hex form here has no alpha: QColor(255, 0, 0,
// 128) gives #ff0000 for stroke and fill and about 0.502 for both opacities. Nothing is kept here
// and the text is put together anew on each call; paint is what keeps the parsed result.
QByteArray svgFor(const QString &name, const QColor &color)
{
    // value() answers an unknown name with an empty string and adds nothing to the table. No entry
    // has an empty body, so empty means absent; an entry added with an empty body would count as
    // unknown here while has() still said yes.
    const QString body = outlines().value(name);
    if (body.isEmpty())
        return {};
    const QString hex = color.name(QColor::HexRgb);
    // Each arg() fills the lowest marker left, in all its places: the first the stroke colour, the
    // second both opacities, the third the body. The body goes last so that no later arg()
    // searches it for markers. A number put in through %2 is written with a decimal point whatever
    // the locale, as SVG requires. The opacities stand on the root and are inherited, so colours
    // written out in an entry fade along with the rest.
    QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' "
                                 "stroke='%1' stroke-opacity='%2' fill-opacity='%2' stroke-width='2' "
                                 "stroke-linecap='round' stroke-linejoin='round'>%3</svg>")
                      .arg(hex)
                      .arg(color.alphaF())
                      .arg(body);
    // Runs after the body is in place, as the markers are in the body, and replaces each
    // occurrence: for more, all three dots become fill='#ff0000' when the colour is red. The
    // root's fill='none' does not match, so elements without the marker stay hollow.
    svg.replace(QStringLiteral("fill='C'"), QStringLiteral("fill='%1'").arg(hex));
    // Without an XML declaration the encoding is taken as UTF-8, and QSvgRenderer reads a
    // QByteArray as the document itself, where a QString would be a file name.
    return svg.toUtf8();
}

} // namespace IconOutlines

namespace Icons {

// Tells whether a name is in the table without building or parsing anything. The match is exact
// and case-sensitive: star-filled is there, Star-Filled is not. Callers can use it to find out
// about an unknown name beforehand, since paint returns nothing and pixmap hands back a clear
// pixmap for it.
bool has(const QString &name)
{
    return IconOutlines::outlines().contains(name);
}

// Draws the symbol stretched over the whole box, from a renderer looked up by name and colour and
// made on the first use of that pair. The 24 × 24 view box is fitted on each axis separately, so
// the box should be square: one of 48 × 24 doubles the widths and leaves the heights. The stroke
// grows with the box, 2 units becoming 4 in a 48 × 48 one.
void paint(QPainter *painter, const QRectF &box, const QString &name, const QColor &color)
{
    // Rows paint the same few symbols in the same few colours: each outline
    // is read once and drawn from then on (still as vectors, at any box).
    struct Key {
        QString name;
        // All four channels at 16 bits each, packed into one number. Alpha has to count: it is
        // written into the SVG as opacity, so the same red at full and at half strength needs two
        // renderers.
        quint64 rgba;
        // The hash only picks a bucket; this comparison of both fields decides. A field added to
        // Key is taken in here by itself, but reaches the hash only when KeyHash is changed too.
        bool operator==(const Key &) const = default;
    };
    // std::unordered_map has no hash of its own for Key, so it gets one here. The map's values are
    // unique_ptr, which can be moved but not copied, and this container takes them as they are.
    struct KeyHash {
        // The colour goes in as the seed of the name's hash, so both fields shape the result
        // without a separate mixing step. Where size_t is 32 bits wide the seed loses its upper
        // half; that costs more collisions, not wrong matches, since operator== compares the full
        // values.
        size_t operator()(const Key &key) const noexcept { return qHash(key.name, key.rgba); }
    };
    // Lives as long as the program and owns its renderers, which are freed by clear() or at exit.
    // Nothing guards the find, clear and emplace below, so two threads must not be in here at
    // once. The key has no box in it: a renderer holds shapes, not pixels, and one serves any
    // size.
    static std::unordered_map<Key, std::unique_ptr<QSvgRenderer>, KeyHash> renderers;
    const Key key{name, quint64(color.rgba64())};
    auto found = renderers.find(key);
    if (found == renderers.end()) {
        const QByteArray svg = IconOutlines::svgFor(name, color);
        // An unknown name leaves before anything is stored or cleared, with the painter untouched.
        // It is not remembered either, so each further call with it comes back here, at the cost
        // of a failed search and a table lookup.
        if (svg.isEmpty())
            return;
        // Bounds the memory when many colours come by. The check is made before the insertion, so
        // the map can hold 513 renderers: with 512 in it the next one still goes in, and the one
        // after that empties the map and starts again from one. Emptying it after emplace would
        // delete the renderer about to be drawn and leave found dangling.
        if (renderers.size() > 512)
            renderers.clear();
        // Parses the document once, in the constructor. found is set anew since it stood at end()
        // after the miss; emplace answers a pair whose first part points at the new entry, so hit
        // and miss meet at the same render call.
        found = renderers.emplace(key, std::make_unique<QSvgRenderer>(svg)).first;
    }
    found->second->render(painter, box);
}

// Gives the symbol as a square raster, size counted in logical pixels: 20 at a ratio of 1.5 holds
// 30 × 30 real pixels and still lays out as 20. Later calls with the same four arguments get a
// copy that shares the pixels. An unknown name gives a fully clear pixmap of the same size, not a
// null one, so isNull() does not tell it apart; has() does. Size and ratio must be above zero, as
// a QPainter cannot be opened on an empty pixmap.
QPixmap pixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    // Drawn once per symbol, colour, size and ratio: rows paint the same few
    // symbols over and over.
    static QHash<QString, QPixmap> cache;
    // A red check of 20 at ratio 1.5 becomes check|#ffff0000|20|1.5. HexArgb keeps the alpha,
    // without which a faded symbol and a solid one would share an entry. It has 8 bits a channel
    // where paint's key has 16, so colours that differ by less than that share a pixmap.
    const QString key =
        QStringLiteral("%1|%2|%3|%4").arg(name, color.name(QColor::HexArgb)).arg(size).arg(devicePixelRatio);
    // The copy handed out is implicitly shared: a caller that paints on it gets pixels of its own
    // at that moment, and the cached one stays as it was.
    if (auto it = cache.constFind(key); it != cache.cend())
        return *it;
    // QSize times a real number rounds each side to the nearest whole pixel: 20 at 1.25 gives 25,
    // while 18 at 1.25 comes to 22.5 and gives 23.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    // Has to come before the painter is opened: from then on coordinates are logical, and the size
    // × size square passed to paint covers the whole raster. Left at 1, a 20 square would fill
    // just the upper left 20 × 20 of 30 × 30 pixels, and the pixmap would be laid out half as
    // large again as asked.
    pm.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap holds undefined pixels. Clearing it gives the symbol a see-through ground, and
    // is all there is to see when paint knows no such name.
    pm.fill(Qt::transparent);
    {
        // The braces end the painter before pm is copied into the cache and returned; a pixmap
        // should be finished before it is shared.
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Goes through the renderer cache, so a new size or ratio of a symbol and colour still
        // held there costs a drawing but no parsing.
        paint(&p, QRectF(0, 0, size, size), name, color);
    }
    // The same limit as in paint, counted apart: up to 513 pixmaps, then all go at once. Each size
    // and ratio counts here, so a few symbols in many sizes can fill it. Pixmaps already handed
    // out live on through their shared data, and pm is not in the cache yet, so it is not lost.
    if (cache.size() > 512)
        cache.clear();
    // Stores the clear pixmap of an unknown name as well, unlike paint, so a second call for it is
    // answered from the cache.
    cache.insert(key, pm);
    return pm;
}

// Wraps the symbol in a QIcon whose drawing is left to a LineIconEngine, in place of a set of
// ready pixmaps. The name is passed on unchecked, so a misspelt one still gives a QIcon here; ask
// has() first where that matters.
QIcon icon(const QString &name, const QColor &color, int size)
{
    // QIcon takes over the engine and deletes it with the last copy of the icon, so the bare new
    // needs no owner here and the pointer must not be kept or deleted elsewhere.
    return QIcon(new LineIconEngine(name, color, size));
}

// Chosen by the type of the argument alone: Qt::white lands here, QColor(Qt::white) in the
// overload above. Without this one the named colour would quietly convert to a QColor and go the
// other way, so wrapping the argument in QColor at a call site also changes which overload runs.
QIcon icon(const QString &name, Qt::GlobalColor color, int size)
{
    // The false sets this overload apart: the call above leaves the fourth argument out. It has to
    // be carried over if the two are ever merged.
    return QIcon(new LineIconEngine(name, color, size, false));
}

} // namespace Icons
