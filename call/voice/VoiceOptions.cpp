/*
 * Turns the bundle's voice keys into a VoiceOptions, accepting both boolean and text values.
 */
#include "Bundle.h"
#include "VoiceMgr.h"

namespace {

bool YesOrMissing(const Bundle& bundle, const char* key) {
    const QVariant v = bundle.objectForInfoDictionaryKey(QString::fromLatin1(key));
    if (!v.isValid()) return true;
    // A real boolean is taken as it is; as text it would read "true" and fail the comparison with
    // "yes".
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    return v.toString().compare(QStringLiteral("yes"), Qt::CaseInsensitive) == 0;
}

}  // namespace

VoiceOptions VoiceOptions::FromBundle(const Bundle& bundle) {
    VoiceOptions o;
    const QVariant save = bundle.objectForInfoDictionaryKey(QStringLiteral("SaveAudioFile"));
    // A missing key converts to an empty string, which is not "YES", so saving stays off.
    o.saveAudioFile = save.typeId() == QMetaType::Bool ? save.toBool()
                                                       : save.toString() == QStringLiteral("YES");
    o.record = YesOrMissing(bundle, "kVoiceRecord");
    o.play = YesOrMissing(bundle, "kVoicePlay");
    o.stopAtOnce = YesOrMissing(bundle, "kVoiceStopImmediately");
    return o;
}
