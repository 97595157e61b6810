import Foundation
import Combine

protocol SessionStoring: AnyObject {
    func load(id: String) async throws -> Session
    func save(_ session: Session) throws
}

struct Session: Codable, Equatable {
    let id: String
    var token: String
    var expiresAt: Date

    func isExpired(now: Date = Date()) -> Bool {
        return expiresAt <= now
    }
}

enum SessionError: Error {
    case notFound(String)
    case corrupt
}

final class FileSessionStore: SessionStoring {
    private let directory: URL
    private let queue = DispatchQueue(label: "sessions")

    init(directory: URL) {
        self.directory = directory
    }

    func load(id: String) async throws -> Session {
        let data = try Data(contentsOf: url(for: id))
        return try decode(data)
    }

    func save(_ session: Session) throws {
        let data = try JSONEncoder().encode(session)
        try data.write(to: url(for: session.id))
    }

    private func url(for id: String) -> URL {
        directory.appendingPathComponent("\(id).json")
    }

    private func decode(_ data: Data) throws -> Session {
        guard let session = try? JSONDecoder().decode(Session.self, from: data) else {
            throw SessionError.corrupt
        }
        return session
    }
}

extension FileSessionStore {
    func purgeExpired(now: Date = Date()) async {
        for id in listIDs() {
            if let s = try? await load(id: id), s.isExpired(now: now) {
                remove(id: id)
            }
        }
    }

    func listIDs() -> [String] { [] }

    func remove(id: String) {}
}

actor SessionCache {
    private var sessions: [String: Session] = [:]

    func put(_ session: Session) {
        sessions[session.id] = session
    }

    func get(_ id: String) -> Session? {
        sessions[id]
    }
}
