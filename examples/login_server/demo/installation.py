"""A throw-away installation: a private directory server, a certificate authority, an instance and its daemon."""

import os
import pathlib
import pwd
import secrets
import shutil
import socket
import subprocess
import time

DATA = pathlib.Path(__file__).resolve().parents[3] / "data"
HOST = "127.0.0.1"
DEFAULT_DOMAIN = "example.com"
DOMAINS = [DEFAULT_DOMAIN, "example.org"]
USERS = {"alice@example.com": "active", "alice@example.org": "active", "bob@example.org": "inactive"}
SITE_ADMIN = "admin"
SERVER_DN = "cn=msg-demo,o=HalvorneRoot"
PATIENCE = 30  # seconds


def run(*command):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PATIENCE)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed: {result.stderr}")


def wait_for(condition, what):
    deadline = time.monotonic() + PATIENCE
    while not condition():
        if time.monotonic() > deadline:
            raise RuntimeError(f"gave up waiting for {what}")
        time.sleep(0.01)


def accepts_connections(port):
    with socket.socket() as probe:
        return probe.connect_ex((HOST, port)) == 0


def domain_dn(domain):
    return "".join(f"dc={label}," for label in domain.split(".")) + "o=internet"


def entry(dn, classes, **attributes):
    name, value = dn.split(",")[0].split("=")
    lines = [f"dn: {dn}", f"{name}: {value}"] + [f"objectClass: {name}" for name in classes.split()]
    return "\n".join(lines + [f"{name}: {value}" for name, value in attributes.items()]) + "\n\n"


class Installation:
    """Lives in the empty directory `root`, and leaves stopping its processes to `cleanup`, an ExitStack."""

    def __init__(self, root, build, cleanup):
        self.root = root
        self.cleanup = cleanup
        self.instance = root / "msg-demo"
        self.log = self.instance / "log" / "imap"
        self.pid_file = self.instance / "config" / "pidfile.imap"
        self.authority = root / "certificates" / "authority.pem"
        self.directory_port, self.plain_port, self.tls_port = (self.reserve_port() for _ in range(3))
        self.passwords = {name: secrets.token_hex(8) for name in [*USERS, SITE_ADMIN, SERVER_DN, "certdb"]}
        self.banner = "login_server ready"

        self.install_files(build)
        self.make_directory()
        self.make_certificates()
        self.write_configuration()
        self.account = self.hand_over_to_ordinary_user()

    def reserve_port(self):
        # Bound but not listening, the socket keeps the port from everybody except the server that asks for it.
        holder = self.cleanup.enter_context(socket.socket())
        holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        holder.bind((HOST, 0))
        return holder.getsockname()[1]

    def write(self, name, text):
        path = self.root / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        return path

    def install_files(self, build):
        # Copies, since the daemon's user may not be able to read the checkout.
        self.write("lib/counter.meta", "imap.logins.type = COUNTER\nimap.logins.size = 4\n")
        for file in [*DATA.iterdir(), build / "libdrovane.so.1", build / "examples/login_server/login_server"]:
            shutil.copy(file, self.root / "lib")
        self.write("shared/config/certmap.conf", "certmap default default\ndefault:DNComps\ndefault:FilterComps e\n")
        (self.instance / "counter").mkdir(parents=True)

    def make_directory(self):
        users = entry("o=internet", "organization")
        for domain in DOMAINS:
            users += entry(domain_dn(domain.partition(".")[2]), "domain")
            users += entry(domain_dn(domain), "domain hostedDomain")
        for user, status in USERS.items():
            uid, domain = user.split("@")
            users += entry(f"uid={uid},{domain_dn(domain)}", "inetOrgPerson hostedUser", cn=uid, sn=uid, mail=user,
                           inetUserStatus=status, userPassword=self.passwords[user])

        configuration = (
            entry("o=HalvorneRoot", "organization")
            + entry(SERVER_DN, "hvServer", userPassword=self.passwords[SERVER_DN])
            + entry(f"cn=configuration,{SERVER_DN}", "hvPropertySet",
                    hvProperty=f"service.hvmsgdefaultdomain={DEFAULT_DOMAIN}")
            + entry(f"uid={SITE_ADMIN},o=HalvorneRoot", "account simpleSecurityObject",
                    userPassword=self.passwords[SITE_ADMIN])
        )
        databases = {"o=internet": users, "o=HalvorneRoot": configuration}

        lines = [f"include /etc/ldap/schema/{name}.schema" for name in ("core", "cosine", "inetorgperson")]
        lines += [f'include "{self.root}/lib/drovane.schema"', "modulepath /usr/lib/ldap", "moduleload back_mdb"]
        lines += ["loglevel 0", f'access to * by dn.exact="{SERVER_DN}" read by anonymous auth']
        for suffix in databases:
            (self.root / "slapd" / suffix).mkdir(parents=True)
            lines += ["database mdb", f"suffix {suffix}", f'directory "{self.root}/slapd/{suffix}"']
        conf = self.write("slapd/slapd.conf", "\n".join(lines) + "\n")
        for suffix, ldif in databases.items():
            run("/usr/sbin/slapadd", "-f", conf, "-b", suffix, "-l", self.write(f"slapd/{suffix}.ldif", ldif))

    def make_certificates(self):
        database = self.instance / "alias"
        database.mkdir()
        password = self.write("certificates/password", self.passwords["certdb"])
        self.issue("authority", "/CN=Demo authority", signed=False)
        self.issue("server", "/CN=localhost", "-addext", f"subjectAltName=IP:{HOST}")
        for user in USERS:
            self.issue(user, f"/CN={user}/emailAddress={user}")
        self.issue("forged", "/CN=forged/emailAddress=alice@example.org", signed=False)

        certificate, key = self.certificate("server")
        bundle = self.root / "certificates/server.p12"
        run("openssl", "pkcs12", "-export", "-name", "Server-Cert", "-in", certificate, "-inkey", key,
            "-passout", f"file:{password}", "-out", bundle)
        run("certutil", "-N", "-d", database, "-f", password)
        run("certutil", "-A", "-d", database, "-f", password, "-n", "authority", "-t", "CT,,", "-i", self.authority)
        run("pk12util", "-i", bundle, "-d", database, "-k", password, "-w", password)

    def certificate(self, name):
        """The paths of a certificate and of its key."""
        return self.root / f"certificates/{name}.pem", self.root / f"certificates/{name}.key"

    def issue(self, name, subject, *options, signed=True):
        if signed:
            authority, authority_key = self.certificate("authority")
            options += ("-CA", authority, "-CAkey", authority_key, "-addext", "basicConstraints=CA:FALSE")
        certificate, key = self.certificate(name)
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-noenc", "-days", "2", "-subj", subject,
            "-out", certificate, "-keyout", key, *options)

    def write_configuration(self):
        options = {
            "local.serverroot": self.root,
            "local.installeddir": self.root / "lib",
            "local.instancedir": self.instance,
            "local.ldaphost": HOST,
            "local.ldapport": self.directory_port,
            "local.ldapsiedn": SERVER_DN,
            "local.ldapsiecred": self.passwords[SERVER_DN],
            "local.ugldaphost": HOST,
            "local.ugldapport": self.directory_port,
            "local.ugldapbasedn": "o=internet",
            "local.ugldapbinddn": SERVER_DN,
            "local.ugldapbindcred": self.passwords[SERVER_DN],
            "local.schemaversion": 1,
            "service.dcroot": "o=internet",
            "service.virtualdomain.support": "on",
            "service.loginseparator": "@",
            "service.admin.tolbrick.userid": SITE_ADMIN,
            "store.partition.primary.path": self.instance / "store",
            "logfile.imap.logdir": "INSTANCEDIR/log",
            "logfile.imap.loglevel": "Information",
            "encryption.rsa.hvsslactivation": "on",
            "encryption.rsa.hvssltoken": "internal",
            "encryption.rsa.hvsslpersonalityssl": "Server-Cert",
            "service.imap.ssl.usessl": "on",
            "service.imap.ssl.certdb.path": self.instance / "alias",
            "service.imap.ssl.certdb.password": self.passwords["certdb"],
            "service.imap.ssl.cachedir": self.instance,
            "service.imap.ssl.clientauthenticate": "on",
            # The list must name one of the old suites. NSS has dropped this one, so only modern ones remain.
            "service.imap.ssl.ssl3.ciphers": "rc4",
            "service.imap.port": self.plain_port,
            "service.imap.ssl.port": self.tls_port,
            "service.imap.banner": self.banner,
        }
        text = "".join(f'{name} = "{value}"\n' for name, value in options.items())
        # The daemon may be reading the file, so it is replaced and not rewritten.
        self.write("msg-demo/config/msg.conf.new", text).replace(self.instance / "config/msg.conf")

    def hand_over_to_ordinary_user(self):
        """Returns the arguments with which subprocess starts a server as the owner of the files."""
        if os.geteuid() != 0:
            return {}
        nobody = pwd.getpwnam("nobody")
        for path in [self.root, *self.root.rglob("*")]:
            os.chown(path, nobody.pw_uid, nobody.pw_gid)
        return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}

    def start(self):
        url = f"ldap://{HOST}:{self.directory_port}"
        self.launch(["/usr/sbin/slapd", "-f", self.root / "slapd/slapd.conf", "-h", url, "-d", "none"],
                    lambda: accepts_connections(self.directory_port))
        self.daemon = self.launch([self.root / "lib/login_server"], self.pid_file.exists,
                                  CONFIGROOT=self.instance / "config", LD_LIBRARY_PATH=self.root / "lib")

    def launch(self, command, is_ready, **environment):
        name = os.path.basename(command[0])
        with open(self.root / f"{name}.output", "w") as output:
            process = subprocess.Popen(command, env={**os.environ, **environment}, cwd=self.root,
                                       stdin=subprocess.DEVNULL, stdout=output, stderr=output,
                                       start_new_session=True, **self.account)
        self.cleanup.callback(process.wait)
        self.cleanup.callback(process.kill)
        wait_for(lambda: process.poll() is not None or is_ready(), name)
        if process.poll() is not None:
            raise RuntimeError(f"{name} did not start: {self.output_of(name)}")
        return process

    def output_of(self, name):
        return (self.root / f"{name}.output").read_text()
