// A stand-in for the realtime transcription service on 127.0.0.1: a WebSocket
// server that accepts the handshake, records the Authorization header and
// every message the client sends, and answers each "input_audio_buffer.commit"
// with "committed", one "delta" and a "completed" event carrying the scripted
// transcript of that moment, at once or, for a connection held, when the test
// releases it (a service that answers late). It can also say words on its own,
// hangs up on command, and can refuse the handshake with a 500 or never answer
// it. Connections are numbered from 1 in the order they opened. Message and
// audio logs are bounded.
//
//   const service = await startRealtimeService();
//   service.setTranscript('오늘 회의');
//   launchApp({ env: { NILK_TEST_HOSTS: service.hostOverride } });
import { createServer } from 'node:http';
import type { AddressInfo, Socket } from 'node:net';
import { WebSocketServer, type WebSocket } from 'ws';

const MAX_MESSAGES = 2_000;
const MAX_MESSAGE_BYTES = 1 << 20;

export interface RealtimeMessage {
  type: string;
  body: Record<string, unknown>;
  connection: number;
}

/** How the service answers the WebSocket upgrade. */
export type Handshake = 'accept' | 'refuse500' | 'never';

export interface RealtimeService {
  port: number;
  /** The NILK_TEST_HOSTS entry that points the program's service host here. */
  hostOverride: string;
  setTranscript(text: string): void;
  setHandshake(handshake: Handshake): void;
  /** Upgrade requests received, answered or not. */
  upgrades(): number;
  /** Authorization headers of the handshakes, in order. */
  authorizations: string[];
  /** Messages the client sent, in order (audio payloads left out). */
  messages: RealtimeMessage[];
  messagesOfType(type: string): RealtimeMessage[];
  /** Bytes of decoded audio appended so far. */
  audioBytes(): number;
  /** Appends of the connection that carried sound (a sample of 1000 or more), not silence. */
  audibleAppends(connection: number): number;
  connections(): number;
  /** Answers to the connection's commits wait until `release`. */
  hold(connection: number): void;
  release(connection: number): void;
  /** An utterance the service transcribed without a commit: "committed", "delta" and "completed". */
  say(connection: number, text: string): void;
  /** Ends the connection (every open one when none is named) with a normal close frame, as the service does when it hangs up. */
  hangUp(connection?: number): void;
  close(): Promise<void>;
}

export const REALTIME_HOST = 'api.openai.com';

export async function startRealtimeService(): Promise<RealtimeService> {
  const http = createServer((_request, response) => response.writeHead(426).end());
  const sockets = new Set<Socket>();
  http.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  const server = new WebSocketServer({ noServer: true, maxPayload: MAX_MESSAGE_BYTES });
  let handshake: Handshake = 'accept';
  let upgrades = 0;
  http.on('upgrade', (request, socket, head) => {
    ++upgrades;
    if (handshake === 'never') return;   // the socket stays open and silent
    if (handshake === 'refuse500') {
      socket.end('HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      return;
    }
    server.handleUpgrade(request, socket, head, (client) => server.emit('connection', client, request));
  });
  let transcript = '안녕하세요';
  let items = 0;
  let audio = 0;
  let connections = 0;
  const authorizations: string[] = [];
  const messages: RealtimeMessage[] = [];
  const clients: WebSocket[] = [];
  const held = new Map<number, string[]>();
  const audible = new Map<number, number>();

  const utterance = (text: string) => {
    const item = `item_${++items}`;
    return [
      { type: 'input_audio_buffer.committed', item_id: item },
      { type: 'conversation.item.input_audio_transcription.delta', item_id: item, delta: [...text].slice(0, 2).join('') },
      { type: 'conversation.item.input_audio_transcription.completed', item_id: item, transcript: text },
    ].map((event) => JSON.stringify(event));
  };
  const sendTo = (connection: number, frames: string[]) => {
    const client = clients[connection - 1];
    for (const frame of frames) client?.send(frame);
  };
  const hasSound = (audio: Buffer) => {
    for (let at = 0; at + 1 < audio.length; at += 2) if (Math.abs(audio.readInt16LE(at)) >= 1000) return true;
    return false;
  };

  server.on('connection', (client, request) => {
    const connection = ++connections;
    clients.push(client);
    authorizations.push(request.headers.authorization ?? '');
    client.on('message', (data, isBinary) => {
      if (isBinary) return;
      let body: Record<string, unknown>;
      try {
        body = JSON.parse(data.toString());
      } catch {
        return;
      }
      const type = typeof body.type === 'string' ? body.type : '';
      if (type === 'input_audio_buffer.append' && typeof body.audio === 'string') {
        const samples = Buffer.from(body.audio, 'base64');
        audio += samples.length;
        if (hasSound(samples)) audible.set(connection, (audible.get(connection) ?? 0) + 1);
        body = { type };
      }
      if (messages.length < MAX_MESSAGES) messages.push({ type, body, connection });
      if (type !== 'input_audio_buffer.commit') return;
      const answers = utterance(transcript);
      const waiting = held.get(connection);
      if (waiting) waiting.push(...answers);
      else sendTo(connection, answers);
    });
  });

  await new Promise<void>((resolve) => http.listen(0, '127.0.0.1', resolve));
  const port = (http.address() as AddressInfo).port;
  return {
    port,
    // The program rewrites wss:// to the scheme given here.
    hostOverride: `${REALTIME_HOST}=ws://127.0.0.1:${port}`,
    setTranscript: (text) => (transcript = text),
    setHandshake: (next) => (handshake = next),
    upgrades: () => upgrades,
    authorizations,
    messages,
    messagesOfType: (type) => messages.filter((message) => message.type === type),
    audioBytes: () => audio,
    audibleAppends: (connection) => audible.get(connection) ?? 0,
    connections: () => connections,
    hold: (connection) => void held.set(connection, held.get(connection) ?? []),
    release: (connection) => {
      sendTo(connection, held.get(connection) ?? []);
      held.delete(connection);
    },
    say: (connection, text) => sendTo(connection, utterance(text)),
    hangUp: (connection) => {
      for (const client of connection === undefined ? server.clients : [clients[connection - 1]]) client?.close(1000);
    },
    close: () =>
      new Promise<void>((resolve) => {
        for (const client of server.clients) client.terminate();
        for (const socket of sockets) socket.destroy();
        server.close(() => http.close(() => resolve()));
      }),
  };
}
