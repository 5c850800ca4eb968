// Reads a run of the module built from the core: the source goes in as
// bytes with its name, and every result comes back as bytes or records,
// exactly as the core left them in the module's memory. The page and the
// tests under node share this file.
(function (root) {
  'use strict';

  // The order of the core's texts (nibl_web.cc).
  const TEXTS = ['listing', 'messages', 'dump', 'simulator', 'baseName',
                 'readBack'];
  const IMAGE_SIZE = 96;

  function niblAssembler(instance) {
    const encoder = new TextEncoder();
    const decoder = new TextDecoder();

    function bytes(pointer, length) {
      return instance.HEAPU8.slice(pointer, pointer + length);
    }

    // Three int32 apiece, made into objects by `make`: objects of one
    // literal shape, which a long listing makes by the thousand.
    function records(pointer, count, make) {
      const words = instance.HEAP32.subarray(pointer >> 2,
                                             (pointer >> 2) + 3 * count);
      const list = new Array(count);
      for (let i = 0; i < count; i++) {
        list[i] = make(words[3 * i], words[3 * i + 1], words[3 * i + 2]);
      }
      return list;
    }

    return {
      // `source` is a string (sent as UTF-8) or the bytes themselves.
      assemble(source, name) {
        const text = typeof source === 'string' ? encoder.encode(source)
                                                : source;
        const nameBytes = encoder.encode(name);
        const input = instance._nibl_reserve(text.length, nameBytes.length);
        if (input === 0) throw new RangeError('source too large to assemble');
        // The reserve may grow the memory, which renews HEAPU8.
        instance.HEAPU8.set(text, input);
        instance.HEAPU8.set(nameBytes, input + text.length);
        const run = {
          status: instance._nibl_assemble(input, text.length,
                                          input + text.length,
                                          nameBytes.length),
        };
        TEXTS.forEach((key, which) => {
          run[key] = bytes(instance._nibl_text(which),
                           instance._nibl_text_length(which));
        });
        run.errors = records(instance._nibl_errors(),
                             instance._nibl_error_count(),
                             (pass, line, code) => ({ pass, line, code }));
        run.listed = records(instance._nibl_listed(),
                             instance._nibl_listed_count(),
                             (line, address, count) => ({ line, address, count }));
        run.image = bytes(instance._nibl_image(), IMAGE_SIZE);
        return run;
      },
      // A file's bytes read back into a source, as nibl-dis reads a file
      // of that name: {status, text}, the text the source (status 0) or
      // the reason for the refusal (1 for bytes that begin as a dump or
      // simulator file, 2 for any others). The last run stays.
      readBack(file, name) {
        const nameBytes = encoder.encode(name);
        const input = instance._nibl_reserve(file.length, nameBytes.length);
        if (input === 0) throw new RangeError('file too large to read back');
        instance.HEAPU8.set(file, input);
        instance.HEAPU8.set(nameBytes, input + file.length);
        const status = instance._nibl_read_back(input, file.length,
                                                input + file.length,
                                                nameBytes.length);
        const which = TEXTS.indexOf('readBack');
        return {
          status,
          text: bytes(instance._nibl_text(which),
                      instance._nibl_text_length(which)),
        };
      },
      // The language service's analysis of the last run, and one question
      // about it (service_json.h), as the JSON text the module wrote: the
      // tests compare it with the native library's, the page parses it.
      analysisJson() {
        // Writing it may grow the memory, which renews HEAPU8: read after.
        const length = instance._nibl_analysis_length();
        const pointer = instance._nibl_analysis();
        return decoder.decode(instance.HEAPU8.subarray(pointer, pointer + length));
      },
      queryJson(query, offset, argument) {
        const q = encoder.encode(query);
        const a = encoder.encode(argument || '');
        const room = instance._nibl_reserve_question(q.length + a.length);
        if (room === 0) throw new RangeError('question too large');
        instance.HEAPU8.set(q, room);
        instance.HEAPU8.set(a, room + q.length);
        const answer = instance._nibl_query(room, q.length, offset >>> 0,
                                            room + q.length, a.length);
        const length = instance._nibl_query_length();
        return decoder.decode(instance.HEAPU8.subarray(answer, answer + length));
      },
      errorMessage(code) {
        return instance.UTF8ToString(instance._nibl_error_message(code));
      },
    };
  }

  if (typeof module === 'object' && module.exports) {
    module.exports = niblAssembler;
  } else {
    root.niblAssembler = niblAssembler;
  }
})(this);
