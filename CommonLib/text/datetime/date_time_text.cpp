// The text forms of datetime::CDateTime (ToString, Parse); declared in date_time.h.
#include <exception>
#include <locale>
#include <sstream>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "CommonLib/errors/rethrow.h"
#include "CommonLib/errors/runtime_exc.h"
#include "CommonLib/text/calendar_time.h"
#include "CommonLib/text/datetime/calendar_time.h"
#include "CommonLib/text/datetime/date_time.h"

namespace datetime {

std::string CDateTime::ToString(const std::string& format) const {
    const boost::shared_ptr<struct tm> record = gmtime_shared(seconds_);
    std::string text;
    if (!util::try_strftime(*record, format, text)) {
        throw exc::runtime_exc_t("Failed to convert %1 to string with format [%2].", "CDateTime", format);
    }
    return text;
}

CDateTime CDateTime::Parse(const std::string& text, const std::string& format, bool utc) {
    try {
        // The locale owns the facet; the classic base pins the English names of %a and %b.
        std::locale locale(std::locale::classic(), new boost::posix_time::time_input_facet(format));
        std::istringstream in(text);
        in.imbue(locale);
        boost::posix_time::ptime parsed(boost::posix_time::not_a_date_time);
        in >> parsed;
        // The parsed value decides, not the stream state: a text read to its very end sets
        // eofbit although it parsed.
        if (parsed.is_not_a_date_time()) {
            throw exc::runtime_exc_t("Failed to convert string [%1] with date format [%2] to %3.", text,
                                     format, "CDateTime");
        }
        const struct tm record = boost::posix_time::to_tm(parsed);
        return CDateTime(util::timegm_exact(record), utc);
    } catch (const std::exception& e) {
        exc::rethrow_with_trace("%1: Failed to convert from string [%2].", "CDateTime", text, e);
    }
}

}  // namespace datetime
