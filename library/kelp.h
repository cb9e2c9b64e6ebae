#pragma once
// Kelp packages from C++: everything a program needs to write and read them.
//
//   #include <kelp/kelp.h>
//
// Pack a folder:    kelp::packFolder(options[, observer])                 (core/pack_folder.h)
// Write entries:   kelp::PackageWriter(options), addFile / addMemory, finish or abort
//                                                                         (core/package_writer.h)
// Build a plan:     kelp::buildPackage(plan, output, observer)            (core/package_builder.h)
// Read a package:   kelp::PackageReader::openFile / openMemory, findPath,
//                   extract                                               (core/package_reader.h)
// Stream an entry:  kelp::EntryStream::open(reader, index, password, error), read, seek
//                                                                         (core/entry_stream.h)
// Extract safely:   kelp::extractPackage(reader, options[, observer])     (core/extract_package.h)
// The transforms:   packBlock / CompressorContext, OptimalCompressor, unpackBlock, encipher,
//                   crc32
//
// See docs/library.md for a short reference and complete examples.

#include "core/entry_stream.h"
#include "core/exclude_glob.h"
#include "core/extract_package.h"
#include "core/file_services.h"
#include "core/folder_scan.h"
#include "core/pack_folder.h"
#include "core/package_builder.h"
#include "core/package_format.h"
#include "core/package_reader.h"
#include "core/package_update.h"
#include "core/package_writer.h"
#include "transforms/block_compressor.h"
#include "transforms/crc32.h"
#include "transforms/optimal_parser.h"
#include "transforms/packed_block.h"
#include "transforms/password_cipher.h"
