// exc::term_exc_t: thrown to unwind a worker whose stop event was set. It carries nothing and is
// deliberately no standard exception, so the handlers that turn failures into log lines or
// results (catch (const std::exception&)) let it pass to the thread body, which ends quietly:
//
//   try {
//       serve();
//   } catch (const exc::term_exc_t&) {
//       // asked to stop: not a failure
//   }
#pragma once

namespace exc {

class term_exc_t {};

}  // namespace exc
