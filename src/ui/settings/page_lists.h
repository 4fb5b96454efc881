// The list editors of the settings pages, made once for the main form and bound to its buttons
// and list views. The form owns them.
#pragma once

#include "alarmio/scheduler.h"
#include "notify/email.h"
#include "notify/sms.h"
#include "ui/settings/list_editor.h"
#include "ui/settings/record_list_traits.h"
#include "video/camera.h"

#include <functional>
#include <memory>

class TCorvaForm;
class TEmailReceiver;
class TIpCamera;
class TSMSGateway;
class TSMSParameter;
class TSchedule;

using TEmailReceiverEditor = TListEditor<TRecordListTraits<TEmailReceiver, TEmail::TConfiguration>>;
using TSMSGatewayEditor = TListEditor<TRecordListTraits<TSMSGateway, TSMS::TConfiguration>>;
using TSMSParameterEditor = TListEditor<TRecordListTraits<TSMSParameter, TSMSGateway>>;
using TIpCameraEditor = TListEditor<TRecordListTraits<TIpCamera, TCamera::TConfiguration>>;
using TScheduleEditor = TListEditor<TRecordListTraits<TSchedule, TScheduler::TConfiguration>>;

// Editors of the record lists of the settings that owner gives (null while there are none), bound
// to nothing yet; Install binds one.
std::unique_ptr<TEmailReceiverEditor> MakeEmailReceiverEditor(TCorvaForm& form,
                                                              std::function<TEmail::TConfiguration*()> owner);
std::unique_ptr<TSMSGatewayEditor> MakeSMSGatewayEditor(TCorvaForm& form, std::function<TSMS::TConfiguration*()> owner);
// The parameters of the current gateway of those settings.
std::unique_ptr<TSMSParameterEditor> MakeSMSParameterEditor(TCorvaForm& form,
                                                            std::function<TSMS::TConfiguration*()> owner);
std::unique_ptr<TIpCameraEditor> MakeIpCameraEditor(TCorvaForm& form, std::function<TCamera::TConfiguration*()> owner);
std::unique_ptr<TScheduleEditor> MakeScheduleEditor(TCorvaForm& form,
                                                    std::function<TScheduler::TConfiguration*()> owner);

void InstallPageLists(TCorvaForm& form);
