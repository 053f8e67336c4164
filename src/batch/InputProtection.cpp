#include "batch/InputProtection.h"

#include "batch/OutputNaming.h"
#include "passwords/PasswordFile.h"
#include "platform/Files.h"
#include "platform/Translation.h"

#include <string>
#include <utility>

using namespace batch_detail;

namespace {

// With overwriting, every copy takes its input's name in the output folder. Returns the first
// input whose copy would take the place of an input (another, or itself) and that place, else
// empty texts; the placement checks again, for names that change while the run goes on.
std::pair<std::string, std::string> InputACopyWouldReplace(const BatchSettings& settings,
                                                           const BatchContext& context,
                                                           const PathList& inputs) {
    const SecurityPolicy& policy = settings.Policy;
    if (!settings.SaveFile || settings.DoNotOverwrite ||
        (!policy.HasOpenPassword && !policy.HasPermissionPassword)) {
        return {};
    }
    for (const auto& input : inputs) {
        const auto slash = input.find_last_of('/');
        const std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
        if (std::string target =
                MakeOutputPath(settings.OutputFolder, settings.KeepTreeFolder, input, name);
            context.IsInput(target)) {
            return {input, std::move(target)};
        }
    }
    return {};
}

}  // namespace

namespace batch_detail {

std::optional<BatchError> WriteOverAnInput(const BatchSettings& settings,
                                           const BatchContext& context, const PathList& inputs) {
    // Records would be written into a document, or a replaced password file would take it.
    for (const std::string& own :
         {settings.PasswordFile, PasswordJournalPath(settings.PasswordFile),
          RescuedRecordsPath(settings.PasswordFile), ResumeListPath(settings.PasswordFile)}) {
        if (context.IsInput(own)) {
            return BatchError{FormatMessage(Tr(kMessagePasswordFileIsInput), own)};
        }
    }
    // Opening the password file removes what looks like a temporary file left by a run that died.
    for (const auto& input : inputs) {
        if (NamesPasswordFileTemporary(settings.PasswordFile, input)) {
            return BatchError{
                FillIn(Tr(kMessagePasswordFileTemporaryIsInput), {settings.PasswordFile, input})};
        }
    }
    if (FileHoldsPdfDocument(settings.PasswordFile)) {
        return BatchError{FormatMessage(Tr(kMessagePasswordFileIsDocument), settings.PasswordFile)};
    }
    if (const auto [input, replaced] = InputACopyWouldReplace(settings, context, inputs);
        !input.empty()) {
        return BatchError{FillIn(Tr(kMessageCopyWouldReplaceInput), {input, replaced}), input};
    }
    return std::nullopt;
}

}  // namespace batch_detail

std::optional<BatchError> BatchWouldWriteOverAnInput(const BatchSettings& settings,
                                                     const PathList& inputs) {
    return WriteOverAnInput(settings, ContextOf(inputs), inputs);
}
