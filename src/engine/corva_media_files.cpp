// Image files, archives and movies: an alert's frames saved as JPEG or BMP files, ZIP archives,
// an MMS picture and AVI movies.
#include "engine/corva.h"

std::int64_t TCorvaForm::TCorva::SaveImagesToFolder()
{
    return -1;
}
