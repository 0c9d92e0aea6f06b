// Users, tokens, interviews and sign-in sessions of the service stand-in: in memory, and
// in a state file when one is given, so that a restart keeps a signed-in client signed in.
import { randomBytes, randomUUID } from 'node:crypto';
import { mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { dirname } from 'node:path';

const STATE_VERSION = 1;

function entriesOf(value, what) {
  if (!Array.isArray(value)) throw new Error(`${what} is not a list`);
  return value;
}

/** Reads a state file; undefined when there is none. Throws when it cannot be used. */
function readState(file) {
  let text;
  try {
    text = readFileSync(file, 'utf8');
  } catch (err) {
    if (err.code === 'ENOENT') return undefined;
    throw err;
  }
  const state = JSON.parse(text);
  if (state?.version !== STATE_VERSION) throw new Error(`unknown version ${JSON.stringify(state?.version)}`);
  return {
    nextUserId: Number.isInteger(state.nextUserId) ? state.nextUserId : 1,
    users: entriesOf(state.users, 'users').filter((u) => typeof u?.email === 'string'),
    tokens: entriesOf(state.tokens, 'tokens').filter((t) => typeof t?.[0] === 'string' && typeof t?.[1] === 'string'),
    interviews: entriesOf(state.interviews, 'interviews').filter((i) => typeof i?.id === 'string'),
    googleSessions: entriesOf(state.googleSessions, 'googleSessions').filter((s) => typeof s?.[0] === 'string'),
  };
}

/**
 * Options: the configured account (email, password), stateFile to keep the state in
 * (none: memory only), reset to start from an empty state, warn for a state file that
 * cannot be read or written.
 */
export function createStore({ email, password, stateFile, reset = false, warn = () => {} }) {
  const users = new Map(); // email -> user
  const tokens = new Map(); // access token -> email
  const interviews = new Map(); // id -> interview
  const googleSessions = new Map(); // session id -> { state, email }
  let nextUserId = 1;

  if (stateFile && !reset) {
    try {
      const state = readState(stateFile);
      if (state) {
        nextUserId = state.nextUserId;
        for (const u of state.users) users.set(u.email, u);
        for (const [t, mail] of state.tokens) tokens.set(t, mail);
        for (const i of state.interviews) interviews.set(i.id, i);
        for (const [id, s] of state.googleSessions) googleSessions.set(id, s);
      }
    } catch (err) {
      warn(`dev-service: starting with an empty state, cannot read ${stateFile}: ${err.message}`);
    }
  }

  let saveFailed = false;
  function save() {
    if (!stateFile) return;
    const state = {
      version: STATE_VERSION,
      nextUserId,
      users: [...users.values()],
      tokens: [...tokens],
      interviews: [...interviews.values()],
      googleSessions: [...googleSessions],
    };
    try {
      mkdirSync(dirname(stateFile), { recursive: true });
      // Written aside and renamed: a crash never leaves half a file.
      const temp = `${stateFile}.${process.pid}.tmp`;
      writeFileSync(temp, JSON.stringify(state), { mode: 0o600 });
      renameSync(temp, stateFile);
      saveFailed = false;
    } catch (err) {
      if (!saveFailed) warn(`dev-service: cannot write ${stateFile}: ${err.message}`);
      saveFailed = true;
    }
  }

  function addUser(mail, pass, name = '') {
    const user = { id: nextUserId++, email: mail, name, password: pass };
    users.set(mail, user);
    save();
    return user;
  }

  // The configured account always signs in with the configured password.
  const configured = users.get(email);
  if (configured) {
    configured.password = password;
    save();
  } else {
    addUser(email, password, 'Demo User');
  }

  function publicUser(user) {
    return { id: user.id, email: user.email, name: user.name };
  }

  function issueTokens(user) {
    const access = `qv_at_${randomBytes(18).toString('hex')}`;
    tokens.set(access, user.email);
    save();
    return {
      access_token: access,
      refresh_token: `qv_rt_${randomBytes(18).toString('hex')}`,
      token_type: 'bearer',
      user: publicUser(user),
    };
  }

  return {
    publicUser,
    issueTokens,
    findUser: (mail) => users.get(mail),
    ensureUser: (mail, name = '') => users.get(mail) ?? addUser(mail, '', name),
    userForToken(token) {
      const mail = tokens.get(token);
      return mail === undefined ? undefined : users.get(mail);
    },
    deleteUser(user) {
      users.delete(user.email);
      for (const [t, mail] of tokens) if (mail === user.email) tokens.delete(t);
      save();
    },
    createInterview(user, fields) {
      const id = randomUUID();
      const interview = { id, owner: user.email, status: 'created', ...fields };
      interviews.set(id, interview);
      save();
      return interview;
    },
    interview: (id) => interviews.get(id),
    cancelInterview(interview) {
      interview.status = 'cancelled';
      save();
    },
    addGoogleSession(state, mail) {
      const id = randomBytes(12).toString('hex');
      googleSessions.set(id, { state, email: mail });
      save();
      return id;
    },
    takeGoogleSession(id) {
      const s = googleSessions.get(id);
      if (googleSessions.delete(id)) save();
      return s;
    },
  };
}
