/*
 * Answers Qt's requests for standard button texts from a fixed English-to-Chinese table, searched
 * from the top each time. The whole source text has to match, ampersand included: "&Yes" is found,
 * "Yes" is not.
 */
#include "chatroom/hall/BoxButtonTexts.h"

#include <cstring>
#include <utility>

namespace kal::room {
namespace {

// Qt's standard button texts as its platform theme asks for them.
constexpr std::pair<const char*, const char*> kButtonTexts[] = {
    {"OK", "确定"},
    {"Cancel", "取消"},
    {"&Yes", "是(&Y)"},
    {"&No", "否(&N)"},
    {"Close", "关闭"},
    {"Apply", "应用"},
    {"Save", "保存"},
    {"Open", "打开"},
    {"Abort", "中止"},
    {"Retry", "重试"},
    {"Ignore", "忽略"},
    {"Discard", "放弃"},
    {"Help", "帮助"},
    {"Reset", "重置"},
    {"Yes to &All", "全部是(&A)"},
    {"N&o to All", "全部否(&O)"},
    {"Restore Defaults", "恢复默认"},
};

}  // namespace

QString TBoxButtonTexts::translate(const char* context, const char* sourceText,
                                   const char* /*disambiguation*/, int /*n*/) const {
    // A null QString tells Qt that this translator has no text, so Qt goes on to the next one.
    if (!context || !sourceText || std::strcmp(context, "QPlatformTheme") != 0) return {};
    for (const auto& [english, chinese] : kButtonTexts) {
        if (std::strcmp(sourceText, english) == 0) return QString::fromUtf8(chinese);
    }
    return {};
}

}  // namespace kal::room
