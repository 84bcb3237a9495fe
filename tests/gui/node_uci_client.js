// The engine driven by npm's node-uci, a UCI client nobody on the team
// wrote, with chess.js as the referee of the moves:
//  - a game with pondering: after each of the engine's moves node-uci
//    sends "go ponder" on the reply the engine expects; the opponent (moves
//    chosen here) plays that reply on every second move ("ponderhit") and
//    another move otherwise ("stop", then the real position);
//  - an analysis with MultiPV 3 at a fixed depth, against MultiPV 1.
// Usage: node node_uci_client.js ENGINE
// Prints what it checked; exits 1 on the first fault.
"use strict";

const { Engine } = require("node-uci");
const { Chess } = require("chess.js");

const enginePath = process.argv[2];
const PONDER_MS = 300;  // the opponent's thinking time
const PLIES = 40;       // the game is cut off after this many plies
const CLOCK_MS = 60000;

function fail(message) {
  console.error(`FAULT: ${message}`);
  process.exit(1);
}

function check(condition, message) {
  if (!condition) fail(message);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function uci(move) {
  return move.from + move.to + (move.promotion || "");
}

function legal(board, text) {
  return board.moves({ verbose: true }).find((m) => uci(m) === text);
}

// The opponent's move: the engine's predicted reply when wanted and legal,
// otherwise the first legal move (in chess.js's order) that is not it.
function opponentMove(board, predicted, playPrediction) {
  const moves = board.moves({ verbose: true });
  if (playPrediction) {
    const hit = moves.find((m) => uci(m) === predicted);
    if (hit) return hit;
  }
  return moves.find((m) => uci(m) !== predicted) || moves[0];
}

async function ponderingGame() {
  const engine = new Engine(enginePath);
  await engine.init();
  check(engine.options.get("Ponder") && engine.options.get("Ponder").type === "check",
        "no Ponder check option");
  await engine.setoption("Ponder", "true");
  await engine.setoption("OwnBook", "false");
  await engine.ucinewgame();
  await engine.isready();
  const board = new Chess();
  const played = [];
  const clocks = { wtime: CLOCK_MS, btime: CLOCK_MS };
  let hits = 0, misses = 0, ponderMove = null;
  let result = await engine.position("startpos", played).then(() => engine.go(clocks));
  for (let ply = 0; ply < PLIES && !board.isGameOver(); ply++) {
    const bestmove = result.bestmove;
    const move = legal(board, bestmove);
    check(move, `illegal bestmove ${bestmove} in ${board.fen()}`);
    board.move(move);
    played.push(bestmove);
    if (board.isGameOver()) break;
    ponderMove = result.ponder;
    check(ponderMove === undefined || legal(board, ponderMove),
          `illegal ponder move ${ponderMove} after ${bestmove} in ${board.fen()}`);
    if (!ponderMove) {
      const reply = opponentMove(board, null, false);
      board.move(reply);
      played.push(uci(reply));
      if (board.isGameOver()) break;
      await engine.position("startpos", played);
      result = await engine.go(clocks);
      continue;
    }
    // The GUI's position for pondering: the game and the predicted reply.
    await engine.position("startpos", [...played, ponderMove]);
    const pondering = engine.go({ ponder: true, ...clocks });
    await sleep(PONDER_MS);
    const reply = opponentMove(board, ponderMove, ply % 4 === 0);
    board.move(reply);
    played.push(uci(reply));
    if (uci(reply) === ponderMove) {
      hits++;
      const start = Date.now();
      // Written directly: node-uci's ponderhit() waits for the "readyok"
      // of an "isready" and misses it when the engine's next info line
      // comes in the same read.
      engine.write("ponderhit");
      result = await pondering;
      // 60 s of sudden death: 2 s a move, twice that in the opening.
      check(Date.now() - start < 4000 + 1000, `the move after ponderhit took ${Date.now() - start} ms`);
    } else {
      misses++;
      engine.write("stop");
      const stale = await pondering;
      check(stale.bestmove, "no bestmove after stop during pondering");
      if (board.isGameOver()) break;
      await engine.position("startpos", played);
      result = await engine.go(clocks);
    }
    if (board.isGameOver()) break;
  }
  await engine.quit();
  check(hits > 0 && misses > 0, `ponder hits ${hits}, misses ${misses}: both wanted`);
  console.log(`pondering game: ${played.length} plies, ${hits} ponder hits, ${misses} misses, ` +
              `every move legal`);
}

function topLines(info, depth, count) {
  const lines = [];
  for (const i of info) {
    if (i.depth === depth && i.multipv >= 1 && i.multipv <= count && i.pv) lines[i.multipv - 1] = i;
  }
  return lines;
}

function scoreValue(score) {
  return score.unit === "mate" ? (score.value > 0 ? 1e6 - score.value : -1e6 - score.value)
                               : score.value;
}

async function multiPvAnalysis() {
  const fen = "r1bq1rk1/pp2b1pp/n1pp1n2/3P1p2/2P1p3/2N1P2N/PP2BPPP/R1BQ1RK1 b - - 2 10";
  const engine = new Engine(enginePath);
  await engine.init();
  const multiPv = engine.options.get("MultiPV");
  check(multiPv && multiPv.type === "spin" && multiPv.default === 1 && multiPv.max >= 4,
        "no MultiPV spin option");
  await engine.position(fen);
  const single = await engine.go({ depth: 7 });
  await engine.setoption("MultiPV", 3);
  await engine.position(fen);
  const result = await engine.go({ depth: 7 });
  await engine.quit();
  const lines = topLines(result.info, 7, 3);
  check(lines.length === 3 && lines.every((l) => l), "not three lines at depth 7");
  const moves = lines.map((l) => l.pv.split(" ")[0]);
  check(new Set(moves).size === 3, `the lines repeat a move: ${moves}`);
  const board = new Chess(fen);
  for (const m of moves) check(legal(board, m), `illegal first move ${m}`);
  for (let k = 1; k < 3; k++)
    check(scoreValue(lines[k].score) <= scoreValue(lines[k - 1].score),
          `line ${k + 1} scores above line ${k}`);
  check(result.bestmove === moves[0], `bestmove ${result.bestmove} is not line 1's ${moves[0]}`);
  check(single.bestmove === result.bestmove,
        `MultiPV 1 chose ${single.bestmove}, MultiPV 3's first line ${result.bestmove}`);
  console.log(`MultiPV 3 at depth 7: ${moves.join(", ")} ` +
              `(${lines.map((l) => `${l.score.unit} ${l.score.value}`).join(", ")}), ` +
              `the first equal to MultiPV 1's ${single.bestmove}`);
}

(async () => {
  await ponderingGame();
  await multiPvAnalysis();
})().catch((e) => fail(e && e.stack ? e.stack : String(e)));
