#pragma once

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <cstdint>
#include <optional>

#include "messenger/core/UserRecord.h"

class QPainter;
class QPoint;

namespace kal {

// The full path of a file of the program folder.
QString ProgramFile(const QString& relative);
// Picture/Head/<n>.png (head 0's picture when that one is missing) scaled to size x size; a null
// pixmap when the installation has neither.
QPixmap HeadPixmap(int headId, int size);

// Pictures of the program folder for the conversation windows, read once per file and size.
// A missing file gives a null image; the drawing then leaves its place empty.
QImage ProgramPicture(const QString& relative, QSize size = {});
// HeadList20: Picture/Head/<n>.png at 20 x 20.
QImage HeadPicture20(int headId);
// A neutral 20-pixel head for a picture the installation lacks: a grey figure on a light tile.
QImage PlaceholderHead20();
// A copy with every pixel turned into its grey value, as offline heads are drawn.
QImage GreyImage(const QImage& image);
// CROWD_OWNER and CROWD_ADM: the marks before a crowd's owner and administrators.
QImage CrowdOwnerPicture();
QImage CrowdAdmPicture();
// SPACK_0 (the side panel shown: click hides it) and SPACK_1 (hidden: click shows it) of the
// installation's pictures.
QImage SpackPicture(int index);

class TCrowd;

// The crowd mark of a member at `at`: the owner's, then the administrator's over it (a member
// listed as both shows the administrator's).
void DrawCrowdMarks(QPainter& p, const QPoint& at, const TCrowd& crowd, std::uint32_t userId);
// A member's 20-pixel head (the placeholder when the picture is missing), grey unless the
// member is online (unknown users: head 0, grey).
QImage MemberHead20(const std::optional<TUserRecord>& user);

}  // namespace kal
