// gzip stream throughput next to zlib's raw deflate and inflate of the same data.
#include <benchmark/benchmark.h>
#include <chrono>
#include <zlib.h>
#include "stream.h"

namespace {

// Grows in memory when written, reads back what it holds.
struct memstream : stream
{
    vector<uchar> data;
    offset pos = 0;
    // Closing keeps the data, so what a gzip writer stored here can be read afterwards.
    bool close() { return true; }
    bool end() { return pos >= data.length(); }
    offset tell() { return pos; }
    bool seek(offset off, int whence)
    {
        // Any whence other than SEEK_SET and SEEK_CUR counts from the end. A target equal to the
        // length is allowed; one outside the data fails and leaves pos as it was.
        offset to = whence == SEEK_SET ? off : whence == SEEK_CUR ? pos + off : data.length() + off;
        if(to < 0 || to > data.length()) return false;
        pos = to;
        return true;
    }
    int read(void *buf, int n)
    {
        // Cuts the request to what is left: with 10 bytes held and pos at 8, asking for 4 gives 2.
        // At the end it returns 0.
        int got = int(min(offset(n), offset(data.length()) - pos));
        if(got <= 0) return 0;
        memcpy(buf, &data[int(pos)], got);
        pos += got;
        return got;
    }
    // Appends wherever pos stands and leaves pos at the end, so a reader has to seek or reset it
    // first.
    int write(const void *buf, int n) { data.put((const uchar *)buf, n); pos = data.length(); return n; }
};

const int DATASIZE = 4 << 20;
const int LEVEL = 9;

// Script-like text: words with some noise, compressing about as well as real files.
const vector<uchar> &sample()
{
    // Built on the first call and kept. The fixed seed gives the same bytes in every run, so
    // results can be compared.
    static vector<uchar> data;
    if(data.empty())
    {
        static const char *words[] = { "cube ", "octa ", "light ", "map ", "entity ", "\n", "shader ", "texture " };
        uint seed = 12345;
        while(data.length() < DATASIZE)
        {
            seed = seed * 1103515245 + 12345;
            // Bits 16 to 18 of the seed pick one of the eight words; when bits 8 to 11 are all
            // zero, about one time in 16, a noise byte follows.
            const char *w = words[(seed >> 16) & 7];
            data.put((const uchar *)w, int(strlen(w)));
            if(((seed >> 8) & 15) == 0) data.add(uchar(seed >> 24));
        }
        // The last word may overshoot, so the text is cut to exactly DATASIZE, which the other
        // functions use as its length.
        data.setsize(DATASIZE);
    }
    return data;
}

const vector<uchar> &rawcompressed()
{
    static vector<uchar> out;
    if(out.empty())
    {
        z_stream z;
        memset(&z, 0, sizeof(z));
        // Negative window bits ask zlib for a bare deflate stream without header or checksum.
        deflateInit2(&z, LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound is the worst-case size for this stream's settings, so it is asked after the
        // init. With that much room a single Z_FINISH call completes the stream.
        out.growbuf(int(deflateBound(&z, DATASIZE)));
        z.next_in = (Bytef *)sample().getbuf();
        z.avail_in = DATASIZE;
        z.next_out = out.getbuf();
        z.avail_out = out.capacity();
        deflate(&z, Z_FINISH);
        out.setsize(int(z.total_out));
        deflateEnd(&z);
    }
    return out;
}

// MB/s of the raw zlib runs, for the ratio of the gzip runs measured after them.
double rawwrite = 0, rawread = 0;

// Counts uncompressed bytes in units of 1e6: 10 passes in 2 seconds give 4194304 * 10 / 2 / 1e6,
// about 21.
double mbps(double seconds, long long iters) { return seconds > 0 ? DATASIZE * double(iters) / seconds / 1e6 : 0; }

void BM_RawDeflate(benchmark::State &state)
{
    const vector<uchar> &in = sample();
    vector<uchar> out;
    out.growbuf(16384);
    // Time is also summed by hand, because mbps needs it for the ratio between benchmarks.
    double seconds = 0;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        z_stream z;
        memset(&z, 0, sizeof(z));
        deflateInit2(&z, LEVEL, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        z.next_in = (Bytef *)in.getbuf();
        z.avail_in = DATASIZE;
        int err;
        do
        {
            // The same 16 KB are overwritten on each call, as only the speed matters. deflate
            // returns Z_OK while output is pending and Z_STREAM_END when done, which ends the
            // loop.
            z.next_out = out.getbuf();
            z.avail_out = 16384;
            err = deflate(&z, Z_FINISH);
        } while(err == Z_OK);
        benchmark::DoNotOptimize(z.total_out);
        deflateEnd(&z);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    rawwrite = mbps(seconds, state.iterations());
    state.SetBytesProcessed(state.iterations() * DATASIZE);
}

void BM_GzipWrite(benchmark::State &state)
{
    const vector<uchar> &in = sample();
    double seconds = 0;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        memstream dst;
        dst.data.growbuf(DATASIZE / 4);
        stream *f = opengzfile(NULL, "wb", &dst, LEVEL);
        // Hands over the text in 64 pieces of 64 KB; min would shorten the last one if DATASIZE
        // were no multiple of that.
        for(int pos = 0; pos < DATASIZE; pos += 65536) f->write(in.getbuf() + pos, min(65536, DATASIZE - pos));
        // Closed inside the timed part, so finishing the stream counts, and before the length of
        // dst is read.
        f->close();
        delete f;
        benchmark::DoNotOptimize(dst.data.length());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * DATASIZE);
    state.counters["ratio_to_raw"] = rawwrite > 0 ? mbps(seconds, state.iterations()) / rawwrite : 0;
}

void BM_RawInflate(benchmark::State &state)
{
    // Compressed before the loop, so the timing covers inflating alone.
    const vector<uchar> &in = rawcompressed();
    vector<uchar> out;
    out.growbuf(65536);
    double seconds = 0;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        z_stream z;
        memset(&z, 0, sizeof(z));
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = (Bytef *)in.getbuf();
        z.avail_in = in.length();
        int err;
        do
        {
            z.next_out = out.getbuf();
            z.avail_out = 65536;
            err = inflate(&z, Z_NO_FLUSH);
        } while(err == Z_OK);
        benchmark::DoNotOptimize(z.total_out);
        inflateEnd(&z);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    rawread = mbps(seconds, state.iterations());
    state.SetBytesProcessed(state.iterations() * DATASIZE);
}

void BM_GzipRead(benchmark::State &state)
{
    memstream src;
    // Written once, outside the timing; every pass then reads the same bytes.
    stream *w = opengzfile(NULL, "wb", &src, LEVEL);
    w->write(sample().getbuf(), DATASIZE);
    w->close();
    delete w;
    vector<uchar> out;
    out.growbuf(65536);
    double seconds = 0;
    for(auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        // Writing left pos at the end and each pass leaves it further on than the start, so
        // without this rewind there would be nothing to read.
        src.pos = 0;
        stream *f = opengzfile(NULL, "rb", &src);
        long long total = 0;
        for(int n; (n = f->read(out.getbuf(), 65536)) > 0;) total += n;
        // Checked after reading to the end, so a short or damaged result is reported as an error
        // instead of a speed.
        if(total != DATASIZE || f->damaged()) state.SkipWithError("gzip data did not read back");
        delete f;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetBytesProcessed(state.iterations() * DATASIZE);
    state.counters["ratio_to_raw"] = rawread > 0 ? mbps(seconds, state.iterations()) / rawread : 0;
}

} // namespace

// The raw runs come first so the gzip runs can divide by them.
BENCHMARK(BM_RawDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawInflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipRead)->Unit(benchmark::kMillisecond);
