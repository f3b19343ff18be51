#include "model/field.h"

#include <cstdlib>

namespace velkan {

namespace detail {
void invalid_table_entry() { std::abort(); }
}  // namespace detail

}  // namespace velkan
