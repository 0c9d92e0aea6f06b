// In-memory users, tokens, interviews and sign-in sessions of the service stand-in.
import { randomBytes, randomUUID } from 'node:crypto';

export function createStore({ email, password }) {
  const users = new Map(); // email -> user
  const tokens = new Map(); // access token -> email
  const interviews = new Map(); // id -> interview
  const googleSessions = new Map(); // session id -> { state, email }
  let nextUserId = 1;

  function addUser(mail, pass, name = '') {
    const user = { id: nextUserId++, email: mail, name, password: pass };
    users.set(mail, user);
    return user;
  }

  addUser(email, password, 'Demo User');

  function publicUser(user) {
    return { id: user.id, email: user.email, name: user.name };
  }

  function issueTokens(user) {
    const access = `qv_at_${randomBytes(18).toString('hex')}`;
    tokens.set(access, user.email);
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
    },
    createInterview(user, fields) {
      const id = randomUUID();
      const interview = { id, owner: user.email, status: 'created', ...fields };
      interviews.set(id, interview);
      return interview;
    },
    interview: (id) => interviews.get(id),
    addGoogleSession(state, mail) {
      const id = randomBytes(12).toString('hex');
      googleSessions.set(id, { state, email: mail });
      return id;
    },
    takeGoogleSession(id) {
      const s = googleSessions.get(id);
      googleSessions.delete(id);
      return s;
    },
  };
}
