// Speech-recognition state shared by the commands and the pipeline.
#pragma once

namespace qv::asr {

struct AsrState {};

}  // namespace qv::asr
