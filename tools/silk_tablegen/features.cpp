// Reading and writing the training statistics: plain text, one record per line, integers only, so the
// committed files read back identically everywhere.
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "design.h"

namespace tablegen {

namespace {

// Returns no rows when the file cannot be opened, so load_features leaves that part of Features at
// its default instead of failing. Blank lines and lines starting with '#' (the header write_rows
// puts first) are skipped. A token that is not an integer ends the row early, so the row then
// fails the width check and throws.
std::vector<std::vector<long>> read_rows(const std::string &path, size_t width)
{
    std::vector<std::vector<long>> rows;
    std::ifstream in(path);
    if (!in)
        return rows;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        std::vector<long> row;
        long v;
        while (ls >> v)
            row.push_back(v);
        if (row.size() != width)
            throw std::runtime_error(path + ": a line without " + std::to_string(width) + " values");
        rows.push_back(row);
    }
    return rows;
}

// Writes a '#' header line, then each row as space-separated integers. The stream state is checked
// once at the end, so a failed open or any failed write surfaces as one exception.
void write_rows(const std::string &path, const std::string &comment, const std::vector<std::vector<long>> &rows)
{
    std::ofstream out(path);
    out << "# " << comment << "\n";
    for (const auto &r : rows) {
        for (size_t i = 0; i < r.size(); ++i)
            out << (i ? " " : "") << r[i];
        out << "\n";
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// Same order as Features::nlsf and given::nlsf_shapes: entries 0 and 1 have order 10, entries 2
// and 3 order 16, which is what the c < 2 width test relies on.
const char *const kNlsfFiles[4] = {"nlsf_10_voiced.txt", "nlsf_10_unvoiced.txt", "nlsf_16_voiced.txt",
                                   "nlsf_16_unvoiced.txt"};

}  // namespace

Features load_features(const std::string &dir)
{
    Features f;
    for (int c = 0; c < 4; ++c)
        for (const auto &r : read_rows(dir + "/" + kNlsfFiles[c], c < 2 ? 10 : 16))
            f.nlsf[c].emplace_back(r.begin(), r.end());
    // Each line holds 5 taps then 15 weights, the layout save_features writes, and is split back
    // into the two parallel vectors.
    for (const auto &r : read_rows(dir + "/ltp_taps.txt", 20)) {
        std::array<int, 5> t{};
        std::array<int, 15> w{};
        for (int i = 0; i < 5; ++i)
            t[i] = static_cast<int>(r[i]);
        for (int i = 0; i < 15; ++i)
            w[i] = static_cast<int>(r[5 + i]);
        f.ltp_taps.push_back(t);
        f.ltp_weights.push_back(w);
    }
    auto g = read_rows(dir + "/gain_hist.txt", 64);
    // Histograms are taken only when the row count is exactly right: two gain rows, one lag row,
    // four shell rows. Any other count leaves the field as Features sets it.
    if (g.size() == 2)
        f.gain_hist[0] = g[0], f.gain_hist[1] = g[1];
    auto l = read_rows(dir + "/lag_hist.txt", 433);
    if (l.size() == 1)
        f.lag_hist_24khz = l[0];
    // 31 values: the signal type, then 30 block symbols padded with -1.
    for (const auto &r : read_rows(dir + "/pulse_frames.txt", 31))
        f.pulse_frames.emplace_back(r.begin(), r.end());
    auto sh = read_rows(dir + "/shell_hist.txt", 19 * 19);
    if (sh.size() == 4)
        for (const auto &r : sh)
            f.shell_hist.insert(f.shell_hist.end(), r.begin(), r.end());
    return f;
}

void save_features(const Features &f, const std::string &dir)
{
    for (int c = 0; c < 4; ++c) {
        std::vector<std::vector<long>> rows;
        for (const auto &v : f.nlsf[c])
            rows.emplace_back(v.begin(), v.end());
        write_rows(dir + "/" + kNlsfFiles[c], "unquantised NLSF vectors, Q15, one frame per line", rows);
    }
    std::vector<std::vector<long>> taps;
    // Indexes ltp_weights with the taps index, so both vectors must have the same length.
    for (size_t i = 0; i < f.ltp_taps.size(); ++i) {
        std::vector<long> row(f.ltp_taps[i].begin(), f.ltp_taps[i].end());
        row.insert(row.end(), f.ltp_weights[i].begin(), f.ltp_weights[i].end());
        taps.push_back(row);
    }
    write_rows(dir + "/ltp_taps.txt",
               "unquantised LTP taps of voiced subframes (Q14), then the upper triangle of their correlation matrix "
               "divided by its trace (Q14)",
               taps);
    write_rows(dir + "/gain_hist.txt", "first-subframe gain index histogram, voiced row then unvoiced row",
               {f.gain_hist[0], f.gain_hist[1]});
    write_rows(dir + "/lag_hist.txt", "pitch lag histogram of voiced frames, samples at 24 kHz (0..432)",
               {f.lag_hist_24khz});
    std::vector<std::vector<long>> frames;
    for (const auto &r : f.pulse_frames)
        frames.emplace_back(r.begin(), r.end());
    write_rows(dir + "/pulse_frames.txt",
               "encoded frames: signal type, then each block's count (19 = escapes), -1 padded", frames);
    std::vector<std::vector<long>> shell;
    // A shell histogram of any size other than 4 x 361 writes only the header, which load_features
    // then reads as zero rows and ignores.
    for (size_t t = 0; t < 4 && f.shell_hist.size() == 4 * 361; ++t)
        shell.emplace_back(f.shell_hist.begin() + static_cast<long>(t * 361),
                           f.shell_hist.begin() + static_cast<long>((t + 1) * 361));
    write_rows(dir + "/shell_hist.txt", "shell splits per node size (2, 4, 8, 16): 19 x 19 counts of (p, left)", shell);
}

}  // namespace tablegen
