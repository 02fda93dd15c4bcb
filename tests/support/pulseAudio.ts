// A private PulseAudio daemon for one test: user mode, everything (socket,
// state, configuration, the sources' FIFOs) in a temporary folder, a pipe
// source "mic" as the default microphone, no autospawn. The program finds it
// through `env`. More sources can be added and made the default, and the
// daemon restarted on the same socket. Speech for it is made at test time
// with espeak-ng and sox.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { closeSync, constants, mkdtempSync, openSync, readFileSync, readSync, rmSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';

const run = promisify(execFile);
const RATE = 44100;
const CHANNELS = 2;
const BYTES_PER_SECOND = RATE * CHANNELS * 4;
const FEED_LIMIT_MS = 30_000;

export interface PulseAudio {
  /** Environment for the program: its audio client reaches this daemon only. */
  env: Record<string, string>;
  /** Speech as the microphone's raw frames (float, stereo, 44.1 kHz), one second of silence after it. */
  speech(text: string): Promise<Buffer>;
  /** A steady 440 Hz tone as the microphone's raw frames: sound that goes on for as long as it is fed. */
  tone(seconds: number): Buffer;
  /**
   * Writes frames into a source ("mic" unless named) at real-time pace; resolves when all are written,
   * or when `until` is aborted: then what the source has not read yet is taken back, so that no later
   * recording hears it.
   */
  feed(frames: Buffer, source?: string, until?: AbortSignal): Promise<void>;
  /** Another pipe source of the same format; the default stays where it is. */
  addSource(name: string): Promise<void>;
  setDefaultSource(name: string): Promise<void>;
  /** Ends the daemon and starts a fresh one on the same socket, with "mic" alone. */
  restart(): Promise<void>;
  stop(): Promise<void>;
}

const pipeSource = (dir: string, name: string) =>
  ['module-pipe-source', `source_name=${name}`, `file=${join(dir, `${name}.fifo`)}`, 'format=float32le', `rate=${RATE}`, `channels=${CHANNELS}`];

export async function startPulseAudio(): Promise<PulseAudio> {
  const dir = mkdtempSync(join(tmpdir(), 'nilk-pulse-'));
  writeFileSync(
    join(dir, 'daemon.pa'),
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${dir}/native\n` +
      `load-module ${pipeSource(dir, 'mic').join(' ')}\n` +
      'set-default-source mic\n',
  );
  writeFileSync(join(dir, 'client.conf'), 'autospawn = no\n');
  const env = { PULSE_SERVER: `unix:${dir}/native`, PULSE_CLIENTCONFIG: join(dir, 'client.conf') };
  const daemonEnv = { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: join(dir, 'runtime'), PULSE_STATE_PATH: join(dir, 'state') };
  const clientEnv = { ...process.env, ...env };
  const pactl = (...args: string[]) => run('pactl', args, { env: clientEnv, timeout: 5_000 });
  let stopFeeding = false;
  const sources = new Set(['mic']);

  let daemon: ChildProcess;
  let exited: Promise<void>;
  const end = async () => {
    if (daemon.exitCode !== null || daemon.signalCode !== null) return;
    daemon.kill('SIGTERM');
    const force = setTimeout(() => daemon.kill('SIGKILL'), 5_000);
    await exited;
    clearTimeout(force);
  };
  const launch = async () => {
    // A pipe source makes its FIFO itself and refuses one left over from before.
    for (const name of sources) rmSync(join(dir, `${name}.fifo`), { force: true });
    daemon = spawn(
      'pulseaudio',
      ['-n', '-F', join(dir, 'daemon.pa'), '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-level=error'],
      { env: daemonEnv, stdio: ['ignore', 'ignore', 'inherit'] },
    );
    exited = new Promise<void>((resolve) => daemon.once('exit', () => resolve()));
    const deadline = Date.now() + 10_000;
    for (;;) {
      try {
        await pactl('info');
        return;
      } catch (error) {
        if (Date.now() > deadline || daemon.exitCode !== null) throw new Error(`pulseaudio did not come up: ${String(error)}`);
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  };
  const stop = async () => {
    stopFeeding = true;
    await end();
    rmSync(dir, { recursive: true, force: true });
  };

  try {
    await launch();
  } catch (error) {
    await stop();
    throw error;
  }

  const drain = (source: string) => {
    const fd = openSync(join(dir, `${source}.fifo`), constants.O_RDONLY | constants.O_NONBLOCK);
    const chunk = Buffer.alloc(1 << 16);
    try {
      for (;;) {
        try {
          if (readSync(fd, chunk) === 0) return;
        } catch (error) {
          if ((error as NodeJS.ErrnoException).code === 'EAGAIN') return;
          throw error;
        }
      }
    } finally {
      closeSync(fd);
    }
  };

  return {
    env,
    async speech(text) {
      const wav = join(dir, 'speech.wav');
      const raw = join(dir, 'speech.f32');
      await run('espeak-ng', ['-v', 'ko', '-w', wav, text], { timeout: 30_000 });
      await run('sox', [wav, '-t', 'raw', '-e', 'floating-point', '-b', '32', '-r', String(RATE), '-c', String(CHANNELS), raw, 'pad', '0', '1'], { timeout: 30_000 });
      return readFileSync(raw);
    },
    tone(seconds) {
      const frames = Buffer.alloc(Math.round(seconds * RATE) * CHANNELS * 4);
      for (let frame = 0; frame * CHANNELS * 4 < frames.length; ++frame) {
        const value = 0.5 * Math.sin((2 * Math.PI * 440 * frame) / RATE);
        for (let channel = 0; channel < CHANNELS; ++channel) frames.writeFloatLE(value, (frame * CHANNELS + channel) * 4);
      }
      return frames;
    },
    async feed(frames, source = 'mic', until) {
      // Non-blocking, in slices at a microphone's pace: the daemon reads the
      // FIFO only while somebody records, and no feed outlives its limit.
      const fd = openSync(join(dir, `${source}.fifo`), constants.O_WRONLY | constants.O_NONBLOCK);
      const begin = Date.now();
      let written = 0;
      try {
        while (written < frames.length && !stopFeeding && !until?.aborted && Date.now() - begin < FEED_LIMIT_MS) {
          const allowed = Math.min(frames.length, Math.floor((((Date.now() - begin + 100) * BYTES_PER_SECOND) / 1000 / 8)) * 8);
          if (allowed > written) {
            try {
              written += writeSync(fd, frames, written, allowed - written);
            } catch (error) {
              if ((error as NodeJS.ErrnoException).code !== 'EAGAIN') throw error;
            }
          }
          await new Promise((resolve) => setTimeout(resolve, 20));
        }
      } finally {
        closeSync(fd);
      }
      if (until?.aborted) return drain(source);
      if (written < frames.length) throw new Error(`fed ${written} of ${frames.length} bytes`);
    },
    async addSource(name) {
      sources.add(name);
      await pactl('load-module', ...pipeSource(dir, name));
    },
    async setDefaultSource(name) {
      await pactl('set-default-source', name);
    },
    async restart() {
      await end();
      await launch();
    },
    stop,
  };
}
