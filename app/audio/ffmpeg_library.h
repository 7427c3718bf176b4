// FFmpeg's demuxing, decoding and resampling functions, loaded on first use.
// Its four libraries bring some sixty others with them; linked, they made
// every start of the program map them and resolve their symbols, while only
// imports and the decoding of stored audio call them.
//
//   VORMA_ASSIGN_OR_RETURN(const FfmpegLibrary* ff, ffmpeg_library());
//   AVFrame* frame = ff->av_frame_alloc();
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include "vorma-core/error.h"

namespace vorma::app::audio {

// The functions we call, by the library that defines them.
#define VORMA_FFMPEG_FORMAT_FUNCTIONS(X)                                                           \
  X(avformat_alloc_context)                                                                        \
  X(avformat_open_input)                                                                           \
  X(avformat_find_stream_info)                                                                     \
  X(avformat_close_input)                                                                          \
  X(av_find_input_format)                                                                          \
  X(av_find_default_stream_index)                                                                  \
  X(av_read_frame)                                                                                 \
  X(av_seek_frame)                                                                                 \
  X(avio_alloc_context)                                                                            \
  X(avio_context_free)
#define VORMA_FFMPEG_CODEC_FUNCTIONS(X)                                                            \
  X(avcodec_find_decoder)                                                                          \
  X(avcodec_get_name)                                                                              \
  X(avcodec_alloc_context3)                                                                        \
  X(avcodec_parameters_to_context)                                                                 \
  X(avcodec_open2)                                                                                 \
  X(avcodec_free_context)                                                                          \
  X(avcodec_send_packet)                                                                           \
  X(avcodec_receive_frame)                                                                         \
  X(avcodec_flush_buffers)                                                                         \
  X(av_packet_alloc)                                                                               \
  X(av_packet_free)                                                                                \
  X(av_packet_unref)
#define VORMA_FFMPEG_UTIL_FUNCTIONS(X)                                                             \
  X(av_malloc)                                                                                     \
  X(av_free)                                                                                       \
  X(av_freep)                                                                                      \
  X(av_frame_alloc)                                                                                \
  X(av_frame_free)                                                                                 \
  X(av_frame_unref)                                                                                \
  X(av_channel_layout_default)                                                                     \
  X(av_channel_layout_copy)                                                                        \
  X(av_channel_layout_compare)                                                                     \
  X(av_channel_layout_uninit)                                                                      \
  X(av_rescale_q)                                                                                  \
  X(av_dict_set)                                                                                   \
  X(av_dict_free)                                                                                  \
  X(av_strerror)                                                                                   \
  X(av_log_set_callback)                                                                           \
  X(av_log_format_line2)
#define VORMA_FFMPEG_RESAMPLE_FUNCTIONS(X)                                                         \
  X(swr_alloc_set_opts2)                                                                           \
  X(swr_init)                                                                                      \
  X(swr_free)                                                                                      \
  X(swr_get_out_samples)                                                                           \
  X(swr_convert)

struct FfmpegLibrary {
#define VORMA_FFMPEG_SLOT(name) decltype(&::name) name = nullptr;
  VORMA_FFMPEG_FORMAT_FUNCTIONS(VORMA_FFMPEG_SLOT)
  VORMA_FFMPEG_CODEC_FUNCTIONS(VORMA_FFMPEG_SLOT)
  VORMA_FFMPEG_UTIL_FUNCTIONS(VORMA_FFMPEG_SLOT)
  VORMA_FFMPEG_RESAMPLE_FUNCTIONS(VORMA_FFMPEG_SLOT)
#undef VORMA_FFMPEG_SLOT
};

// The one table of the run, loaded by the first call (from any thread); from
// then on FFmpeg's own notices go to the log at debug level instead of stderr.
// A library missing at the first call stays missing for the run. Errors:
// "Failed to load libavcodec.so.59: <the loader's reason>".
Result<const FfmpegLibrary*> ffmpeg_library();

} // namespace vorma::app::audio
