/*
 * Turns core's operation messages into the window's display text, in the "OperationText"
 * translation context. Each Japanese source string is marked with QT_TRANSLATE_NOOP so lupdate
 * collects it, and Text translates it at run time. Values shown in hex go through a zero-padded
 * upper-case formatter. The file also supplies the size-mismatch question with its caption, and
 * the family captions.
 */
#include "app/operation_texts.h"

#include <QCoreApplication>

#include "core/catalogue/catalogue.h"

namespace qmx::app {

namespace {

// Each source text is marked where it is written, for lupdate.
QString Text(const char* source) { return QCoreApplication::translate("OperationText", source); }

// rightJustified pads but never truncates, so Hex(0x1a, 4) gives "001A" and a value wider than
// `digits` shows in full.
QString Hex(std::uint64_t value, int digits) {
  return QString::number(value, 16).rightJustified(digits, QLatin1Char('0')).toUpper();
}

}  // namespace

QString MessageText(const OperationMessage& m) {
  switch (m.kind) {
    case MessageKind::kNoAnswer: return Text(QT_TRANSLATE_NOOP("OperationText", "プログラマが応答しません。"));
    case MessageKind::kNoPart: return Text(QT_TRANSLATE_NOOP("OperationText", "デバイスが挿入されていません。"));
    case MessageKind::kSizeUnknown: return Text(QT_TRANSLATE_NOOP("OperationText", "このデバイスは、メモリサイズが識別できません。。"));
    case MessageKind::kSizeDiffers: return Text(QT_TRANSLATE_NOOP("OperationText", "デバイスのメモリサイズが異なります。"));
    case MessageKind::kReadData: return Text(QT_TRANSLATE_NOOP("OperationText", "読出しデータ:"));
    // Dump lines arrive already formatted from core and are shown untranslated.
    case MessageKind::kDumpLine: return QString::fromStdString(m.line);
    // The label is not translated; for example a value of 0xBEEF shows as "checksum=BEEF".
    case MessageKind::kChecksum: return QStringLiteral("checksum=") + Hex(m.value, 4);
    case MessageKind::kSameAsBuffer: return Text(QT_TRANSLATE_NOOP("OperationText", "データはバッファと同一です。"));
    case MessageKind::kBlank: return Text(QT_TRANSLATE_NOOP("OperationText", "デバイスはブランクです。"));
    case MessageKind::kReadFailed: return Text(QT_TRANSLATE_NOOP("OperationText", "メモリ読出しでエラーが発生しました。"));
    case MessageKind::kCompareFailed: return Text(QT_TRANSLATE_NOOP("OperationText", "データ比較でエラーが発生しました。"));
    case MessageKind::kNotBlank: return Text(QT_TRANSLATE_NOOP("OperationText", "デバイスはブランクではありません。"));
    case MessageKind::kChecksumFailed: return Text(QT_TRANSLATE_NOOP("OperationText", "チェックサムの取得でエラーが発生しました。"));
    case MessageKind::kDifferences:
      // The first arg fills %1 with the count; the three-argument arg then fills %2 to %4 in one
      // pass, so no marker inside a substituted text is replaced again. For example, 3 differences
      // first at 0x10 with 0xFF in the part and 0x00 in the buffer give 3, 0010, FF and 00.
      return Text(QT_TRANSLATE_NOOP("OperationText", "相違 %1 バイト: 最初はアドレス %2 (デバイス %3, バッファ %4)"))
          .arg(m.count)
          .arg(Hex(static_cast<std::uint64_t>(m.address), 4), Hex(m.partByte, 2), Hex(m.bufferByte, 2));
    case MessageKind::kCancelled: return Text(QT_TRANSLATE_NOOP("OperationText", "中止しました。"));
    case MessageKind::kWriteFailed: return Text(QT_TRANSLATE_NOOP("OperationText", "エラーが発生しました。"));
    case MessageKind::kErased: return Text(QT_TRANSLATE_NOOP("OperationText", "デバイス消去が完了しました。"));
    case MessageKind::kWritten: return Text(QT_TRANSLATE_NOOP("OperationText", "書き込みが完了しました。"));
  }
  // Reached only when the kind holds a value outside the listed enumerators; the log then gets an
  // empty line.
  return {};
}

QString SizeQuestionText() { return Text(QT_TRANSLATE_NOOP("OperationText", "デバイスのメモリサイズが異なります。このまま続行しますか？")); }
QString SizeQuestionCaption() { return Text(QT_TRANSLATE_NOOP("OperationText", "メモリサイズエラー")); }

QString FamilyText(int family) {
  switch (family) {
    case kFamilyMicrowire: return Text(QT_TRANSLATE_NOOP("OperationText", "マイクロワイヤデバイス"));
    case kFamilyI2c: return Text(QT_TRANSLATE_NOOP("OperationText", "I2Cデバイス"));
    case kFamilySpi: return Text(QT_TRANSLATE_NOOP("OperationText", "SPIデバイス"));
    // An unknown family gets an empty caption.
    default: return {};
  }
}

}  // namespace qmx::app
