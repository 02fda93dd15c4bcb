// A private PulseAudio daemon for one test: user mode, everything (socket,
// state, configuration, the microphone's FIFO) in a temporary folder, a pipe
// source as the default microphone, no autospawn. The program finds it through
// `env`. Speech for it is made at test time with espeak-ng and sox.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { closeSync, constants, mkdtempSync, openSync, readFileSync, rmSync, writeFileSync, writeSync } from 'node:fs';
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
  /** Writes frames into the microphone at real-time pace; resolves when all are written. */
  feed(frames: Buffer): Promise<void>;
  stop(): Promise<void>;
}

export async function startPulseAudio(): Promise<PulseAudio> {
  const dir = mkdtempSync(join(tmpdir(), 'nilk-pulse-'));
  const fifo = join(dir, 'mic.fifo');
  writeFileSync(
    join(dir, 'daemon.pa'),
    `load-module module-native-protocol-unix auth-anonymous=1 socket=${dir}/native\n` +
      `load-module module-pipe-source source_name=mic file=${fifo} format=float32le rate=${RATE} channels=${CHANNELS}\n` +
      'set-default-source mic\n',
  );
  writeFileSync(join(dir, 'client.conf'), 'autospawn = no\n');
  const env = { PULSE_SERVER: `unix:${dir}/native`, PULSE_CLIENTCONFIG: join(dir, 'client.conf') };
  const daemonEnv = { ...process.env, HOME: dir, PULSE_RUNTIME_PATH: join(dir, 'runtime'), PULSE_STATE_PATH: join(dir, 'state') };
  const daemon: ChildProcess = spawn(
    'pulseaudio',
    ['-n', '-F', join(dir, 'daemon.pa'), '--daemonize=no', '--exit-idle-time=-1', '--use-pid-file=no', '--log-level=error'],
    { env: daemonEnv, stdio: ['ignore', 'ignore', 'inherit'] },
  );
  const exited = new Promise<void>((resolve) => daemon.once('exit', () => resolve()));
  let stopFeeding = false;

  const stop = async () => {
    stopFeeding = true;
    if (daemon.exitCode === null && daemon.signalCode === null) {
      daemon.kill('SIGTERM');
      const force = setTimeout(() => daemon.kill('SIGKILL'), 5_000);
      await exited;
      clearTimeout(force);
    }
    rmSync(dir, { recursive: true, force: true });
  };

  const clientEnv = { ...process.env, ...env };
  const deadline = Date.now() + 10_000;
  for (;;) {
    try {
      await run('pactl', ['info'], { env: clientEnv, timeout: 5_000 });
      break;
    } catch (error) {
      if (Date.now() > deadline || daemon.exitCode !== null) {
        await stop();
        throw new Error(`pulseaudio did not come up: ${String(error)}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  return {
    env,
    async speech(text) {
      const wav = join(dir, 'speech.wav');
      const raw = join(dir, 'speech.f32');
      await run('espeak-ng', ['-v', 'ko', '-w', wav, text], { timeout: 30_000 });
      await run('sox', [wav, '-t', 'raw', '-e', 'floating-point', '-b', '32', '-r', String(RATE), '-c', String(CHANNELS), raw, 'pad', '0', '1'], { timeout: 30_000 });
      return readFileSync(raw);
    },
    async feed(frames) {
      // Non-blocking, in slices at a microphone's pace: the daemon reads the
      // FIFO only while somebody records, and no feed outlives its limit.
      const fd = openSync(fifo, constants.O_WRONLY | constants.O_NONBLOCK);
      const begin = Date.now();
      let written = 0;
      try {
        while (written < frames.length && !stopFeeding && Date.now() - begin < FEED_LIMIT_MS) {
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
      if (written < frames.length) throw new Error(`fed ${written} of ${frames.length} bytes`);
    },
    stop,
  };
}
