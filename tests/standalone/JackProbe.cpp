// A JACK client that plays a stereo signal into another client and records what comes back: the
// application's test drives the application through it. It registers out_1/out_2 (the signal) and
// in_1/in_2 (the recording), prints "ready" once its ports exist, waits until all four are
// connected, lets a few periods pass so that the other side is running, then plays the signal
// from the start of a period and records the same number of frames from that period on.
//
// usage: kelmsfold-jack-probe CLIENT_NAME SIGNAL.f32 RECORDING.f32 FRAMES TIMEOUT_SECONDS
// The files are interleaved stereo 32-bit floats in the machine's byte order; the signal is
// followed by silence up to FRAMES. It prints the server's rate and period, then exits 0 once the
// recording is written (with the number of xruns the server reported while it recorded: a period
// that a client did not finish in time, whose audio is then not what was played), 1 if the
// connections or the recording did not come within the timeout.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int numChannels = 2;
// Periods to let pass once connected, so that the other client is processing when the signal starts.
constexpr int settlingPeriods = 16;

struct Probe
{
    jack_port_t* outputs[numChannels] {};
    jack_port_t* inputs[numChannels] {};
    std::vector<float> signal; // interleaved, FRAMES long
    std::vector<float> recording; // interleaved, FRAMES long
    size_t frames = 0;
    std::atomic<bool> connected { false };
    std::atomic<bool> finished { false };
    std::atomic<bool> started { false };
    std::atomic<int> xruns { 0 };
    int periodsWaited = 0;
    size_t position = 0;
    bool running = false;
};

// Runs on JACK's thread: only copies between the preallocated buffers and the ports.
int process (jack_nframes_t numFrames, void* context)
{
    auto& probe = *static_cast<Probe*> (context);
    float* out[numChannels];
    const float* in[numChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        out[c] = static_cast<float*> (jack_port_get_buffer (probe.outputs[c], numFrames));
        in[c] = static_cast<const float*> (jack_port_get_buffer (probe.inputs[c], numFrames));
    }

    if (! probe.running && probe.connected.load() && ++probe.periodsWaited > settlingPeriods)
    {
        probe.running = true;
        probe.started.store (true);
    }

    for (jack_nframes_t i = 0; i < numFrames; ++i)
    {
        const bool active = probe.running && probe.position < probe.frames;

        for (int c = 0; c < numChannels; ++c)
        {
            out[c][i] = active ? probe.signal[probe.position * numChannels + static_cast<size_t> (c)] : 0.0f;

            if (active)
                probe.recording[probe.position * numChannels + static_cast<size_t> (c)] = in[c][i];
        }

        if (active)
            ++probe.position;
    }

    if (probe.running && probe.position >= probe.frames)
        probe.finished.store (true);

    return 0;
}

int countXrun (void* context)
{
    auto& probe = *static_cast<Probe*> (context);

    if (probe.started.load() && ! probe.finished.load())
        probe.xruns.fetch_add (1);

    return 0;
}

bool allConnected (const Probe& probe)
{
    for (int c = 0; c < numChannels; ++c)
        if (jack_port_connected (probe.outputs[c]) == 0 || jack_port_connected (probe.inputs[c]) == 0)
            return false;

    return true;
}

int fail (const std::string& message)
{
    std::cerr << "kelmsfold-jack-probe: " << message << '\n';
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 6)
        return fail ("usage: kelmsfold-jack-probe CLIENT_NAME SIGNAL.f32 RECORDING.f32 FRAMES TIMEOUT_SECONDS");

    Probe probe;
    probe.frames = std::strtoul (argv[4], nullptr, 10);
    const auto timeout = std::chrono::seconds (std::strtol (argv[5], nullptr, 10));

    if (probe.frames == 0)
        return fail ("FRAMES must be a whole number above 0");

    probe.signal.assign (probe.frames * numChannels, 0.0f);
    probe.recording.assign (probe.frames * numChannels, 0.0f);
    {
        std::ifstream file (argv[2], std::ios::binary);
        if (! file)
            return fail (std::string ("cannot read ") + argv[2]);
        file.read (reinterpret_cast<char*> (probe.signal.data()),
                   static_cast<std::streamsize> (probe.signal.size() * sizeof (float)));
    }

    jack_status_t status {};
    auto* client = jack_client_open (argv[1], JackNoStartServer, &status);
    if (client == nullptr)
        return fail ("no JACK server (status " + std::to_string (static_cast<int> (status)) + ")");

    for (int c = 0; c < numChannels; ++c)
    {
        const auto suffix = std::to_string (c + 1);
        probe.outputs[c] =
            jack_port_register (client, ("out_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        probe.inputs[c] =
            jack_port_register (client, ("in_" + suffix).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    jack_set_process_callback (client, process, &probe);
    jack_set_xrun_callback (client, countXrun, &probe);

    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        return fail ("cannot activate the client");
    }

    std::cout << "ready rate=" << jack_get_sample_rate (client) << " period=" << jack_get_buffer_size (client)
              << std::endl;

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string problem;

    while (! probe.finished.load())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            problem = probe.connected.load() ? "the recording did not finish in time"
                                             : "the ports were not all connected in time";
            break;
        }

        if (! probe.connected.load() && allConnected (probe))
            probe.connected.store (true);

        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    jack_deactivate (client);
    jack_client_close (client);

    if (! problem.empty())
        return fail (problem);

    std::ofstream file (argv[3], std::ios::binary);
    file.write (reinterpret_cast<const char*> (probe.recording.data()),
                static_cast<std::streamsize> (probe.recording.size() * sizeof (float)));
    if (! file)
        return fail (std::string ("cannot write ") + argv[3]);

    std::cout << "recorded xruns=" << probe.xruns.load() << std::endl;
    return 0;
}
