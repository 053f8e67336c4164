/*
 * Plans a batch without writing anything, going through the inputs in order. An input a resumed
 * run would skip is only marked. Any other is opened and given the security in memory to see
 * whether it would fail, and then gets its output path by the run's naming rules, with names
 * planned for earlier inputs counted as taken. A failing input becomes a problem with its reason
 * in its entry, and planning goes on with the next input.
 */
#include "batch/BatchPlan.h"

#include "batch/BatchProcessor.h"
#include "batch/OutputNaming.h"
#include "batch/ResumeRun.h"
#include "batch/Verify.h"
#include "passwords/PasswordFile.h"
#include "platform/Files.h"
#include "platform/Translation.h"
#include "plugin/CAcrobatDoc.h"

#include <exception>
#include <set>

namespace {

// The line of a document that would fail: the system's message and the host's reason.
std::string ProblemWithReason(const std::string& message, const std::string& reason) {
    // TRANSLATORS: {0} is what failed ("Can't open input document: a.pdf."), {1} why.
    return FillIn(Tr("{0} Reason: {1}"), {message, reason});
}

}  // namespace

std::vector<PlannedDocument> PlanBatch(const BatchSettings& settings, const PathList& inputs,
                                       bool skipSecured) {
    std::vector<PlannedDocument> plan;
    std::set<std::string> planned;  // output paths given to earlier inputs
    std::string ignored;            // a list or password file that cannot be read skips nothing
    if (skipSecured) {
        SetRecordCopyCheck(&CopyOpensWithPasswords);  // as recovery would look at the copies
    }
    const std::vector<std::optional<batch_detail::SecuredEarlier>> securedEarlier =
        skipSecured ? batch_detail::FindSecuredEarlier(settings.PasswordFile, inputs, ignored)
                    : std::vector<std::optional<batch_detail::SecuredEarlier>>(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string& input = inputs[i];
        // The later fields start empty; `output` stays empty for an input that stops at a problem.
        PlannedDocument entry{input, {}, {}, {}, {}};
        if (securedEarlier[i]) {
            entry.output = securedEarlier[i]->copy;
            entry.alreadySecured = true;
            plan.push_back(entry);
            continue;
        }
        try {
            CAcrobatDoc document;
            if (!document.Open(input)) {
                entry.reason = document.LastFailure();
                entry.problem = ProblemWithReason(FormatMessage(Tr(kMessageCannotOpenInput), input),
                                                  entry.reason);
                plan.push_back(entry);
                continue;
            }
            const std::string name = document.GetFileName(true);
            StandardSecuritySettings security = settings.Policy.Security;
            // Either kind of password turns protection on, so ApplySecurity meets the same
            // refusals the run would.
            security.PasswordProtect =
                settings.Policy.HasOpenPassword || settings.Policy.HasPermissionPassword;
            // Stand-ins of the drawn passwords: only whether the security applies matters.
            if (settings.Policy.HasOpenPassword) {
                security.Password = "Planned1";
            }
            if (settings.Policy.HasPermissionPassword) {
                security.PermPassword = "Planned2";
            }
            if (!document.ApplySecurity(security)) {
                entry.reason = document.LastFailure();
                entry.problem = ProblemWithReason(
                    FormatMessage(Tr(kMessageApplySecurityFailed), name), entry.reason);
                plan.push_back(entry);
                continue;
            }
            // Without saving, the output is the document's own name, which is what its record
            // would name.
            if (!settings.SaveFile) {
                entry.output = name;
                plan.push_back(entry);
                continue;
            }
            entry.output =
                MakeOutputPath(settings.OutputFolder, settings.KeepTreeFolder, input, name);
            const bool replace = !settings.DoNotOverwrite;
            // The lambda makes ChooseOutputPath treat names given to earlier inputs as taken. For
            // example, two inputs with the same name bound for one folder get different paths.
            entry.output = ChooseOutputPath(entry.output, replace, [&](const std::string& path) {
                return planned.count(path) != 0;
            });
            // Names planned in this plan were avoided above, so a file already at this name
            // belongs to an earlier run.
            if (replace && NameInUse(entry.output)) {
                entry.replaces = entry.output;  // an earlier run's file
            }
            // Claimed even when it replaces a file, so no later input can get the same name.
            planned.insert(entry.output);
        } catch (const std::exception& failure) {
            // An exception from opening, securing or naming becomes the entry's problem. The entry
            // is still added below, so every input keeps one entry in input order.
            entry.reason = std::string(failure.what()) + ".";
            entry.problem =
                ProblemWithReason(FormatMessage(Tr(kMessageDocumentFailed), input), entry.reason);
        }
        plan.push_back(entry);
    }
    return plan;
}
